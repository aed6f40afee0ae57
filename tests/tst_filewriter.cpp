// Writing the picture: every kind of target, through the shared writer and
// through the command line, with the same outcome and the same words.
#include "FileContents.h"
#include "HeadlessProgram.h"
#include "output/FileWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// The uid and gid of "nobody" on Debian.
constexpr uid_t kNobody = 65534;

// The picture's size and first bytes, as the command line writes it in BMP.
const QByteArray kPicture = QByteArray("BM") + QByteArray(251512, 'p');
const QByteArray kOld("the old picture");

// Whether this process could give itself a private mount table (see main()):
// then tests may mount over /dev and mount small file systems unseen by the host.
bool g_privateMounts = false;

bool writeOld(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QByteArray bytesOf(const QString& path) {
    return QFile::encodeName(path);
}

// Whether the process holds a file in the folder open: the temporary file of a
// save, named or made without a name (O_TMPFILE).
bool holdsFileIn(pid_t process, const QString& folder) {
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(process);
    for (const QString& entry :
         QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(descriptors + u'/' + entry).startsWith(folder + u'/'))
            return true;
    return false;
}

// Root writes through permission bits, so become an ordinary user for the case.
bool dropRoot() {
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0 && geteuid() == kNobody;
}

// A file size limit makes the write fail part-way.
bool limitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = 4096;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

enum class Target {
    RegularFile,
    NewName,
    Fifo,
    DevNull,
    DevFull,
    Socket,
    Folder,
    BlockDevice,
    StandardOutputAppending,
    ReadOnlyFile,
    FolderWithoutWriteBits,
    FolderNotWritableByUser,
    OthersFileInStickyFolder,
    FolderRemoved,
    FullFileSystem,
    ReadOnlyFileSystem,
    FileSizeLimit,
};

// What the target holds afterwards.
enum class Holds { Picture, Old, Nothing, LogThenPicture };

// One target made ready in its own folder, written to by one route, then examined.
class Fixture {
public:
    explicit Fixture(Target target) : m_target(target) {}
    ~Fixture() { tearDown(); }

    // Makes the target; false (with the reason in skipReason) when this machine
    // cannot make it.
    bool setUp();
    QString path() const { return m_path; }
    // What the child must take on before it writes.
    std::function<bool()> restriction() const { return m_restrict; }
    // Where standard output goes, for the row that writes there.
    QString standardOutput() const { return m_log; }
    // The folder whose entries must not change but for the target.
    QString folder() const { return m_folder; }
    // The fixture's own temporary folder, which every path lies under.
    QString root() const { return m_dir.path(); }
    QString skipReason;

    // What reached the target: a file's content, a FIFO's reader's bytes or the log.
    QByteArray received() const;
    // Whether the node at the target is still the kind it was made as.
    bool nodeKept() const;
    void finishReading();

private:
    void tearDown();
    bool mount(const QString& source, const QString& where, const char* type, unsigned long flags,
               const char* options);

    Target m_target;
    QTemporaryDir m_dir;
    QString m_path;
    QString m_folder;
    QString m_log;
    QString m_devCopy;
    std::function<bool()> m_restrict = [] { return true; };
    QStringList m_mounts;
    int m_socket = -1;
    std::thread m_reader;
    QByteArray m_fromFifo;
};

bool Fixture::mount(const QString& source, const QString& where, const char* type,
                    unsigned long flags, const char* options) {
    if (::mount(bytesOf(source).constData(), bytesOf(where).constData(), type, flags, options) != 0)
        return false;
    m_mounts.prepend(where);
    return true;
}

bool Fixture::setUp() {
    if (!m_dir.isValid())
        return false;
    if (geteuid() != 0 && m_target != Target::RegularFile && m_target != Target::NewName &&
        m_target != Target::Fifo && m_target != Target::Folder && m_target != Target::Socket &&
        m_target != Target::StandardOutputAppending && m_target != Target::FolderRemoved) {
        skipReason = QStringLiteral("needs root: device nodes, mounts, or root's own rules");
        return false;
    }
    // Reachable for the row that writes as an ordinary user.
    ::chmod(bytesOf(m_dir.path()).constData(), 0755);
    m_folder = m_dir.path();
    m_path = m_dir.filePath(QStringLiteral("out.bmp"));
    const QByteArray path = bytesOf(m_path);
    switch (m_target) {
    case Target::RegularFile:
        return writeOld(m_path, kOld);
    case Target::NewName:
        return true;
    case Target::Fifo:
        if (::mkfifo(path.constData(), 0644) != 0)
            return false;
        m_reader = std::thread([this, path] {
            const int fd = ::open(path.constData(), O_RDONLY);
            char buffer[65536];
            for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                m_fromFifo.append(buffer, got);
            ::close(fd);
        });
        return true;
    case Target::DevNull:
    case Target::DevFull: {
        // A copy of the nodes that matter, in place of /dev in this process's own
        // mount table: a writer that replaced the node would replace the copy.
        m_devCopy = m_dir.filePath(QStringLiteral("dev"));
        QDir().mkpath(m_devCopy);
        const QByteArray copy = bytesOf(m_devCopy);
        for (const auto& [name, minor] :
             {std::pair{"null", 3}, {"zero", 5}, {"full", 7}, {"random", 8}, {"urandom", 9}})
            if (::mknod((copy + '/' + name).constData(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
                skipReason = QStringLiteral("cannot make device nodes here");
                return false;
            }
        for (const char* link : {"fd", "stdin", "stdout", "stderr"})
            (void)!::symlink(link == QByteArrayView("fd") ? "/proc/self/fd" : "/proc/self/fd/0",
                             (copy + '/' + link).constData());
        m_folder = m_devCopy;
        const char* name = m_target == Target::DevNull ? "null" : "full";
        if (!g_privateMounts) {
            // No private mount table here: the copied node, written by its own name.
            m_path = m_devCopy + QLatin1Char('/') + QLatin1String(name);
            return true;
        }
        m_path = QStringLiteral("/dev/") + QLatin1String(name);
        return mount(m_devCopy, QStringLiteral("/dev"), nullptr, MS_BIND, nullptr);
    }
    case Target::Socket: {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= qsizetype(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        return ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    case Target::Folder:
        return QDir().mkdir(m_path);
    case Target::BlockDevice:
        // A loop device number that nothing uses: the node is enough.
        if (::mknod(path.constData(), S_IFBLK | 0666, makedev(7, 250)) != 0) {
            skipReason = QStringLiteral("cannot make device nodes here");
            return false;
        }
        return true;
    case Target::StandardOutputAppending:
        m_log = m_dir.filePath(QStringLiteral("app.log"));
        m_path = QStringLiteral("/dev/stdout");
        return writeOld(m_log, "LOG\n");
    case Target::ReadOnlyFile:
        // Run as whoever we are: as root this shows the refusal is ours, not the system's.
        return writeOld(m_path, kOld) && ::chmod(path.constData(), 0444) == 0;
    case Target::FolderWithoutWriteBits:
    case Target::FolderNotWritableByUser: {
        // The file itself stays writable for everyone; only the folder forbids the save.
        m_folder = m_dir.filePath(QStringLiteral("pictures"));
        m_path = m_folder + QStringLiteral("/out.bmp");
        const QByteArray folder = bytesOf(m_folder);
        if (!QDir().mkdir(m_folder) || !writeOld(m_path, kOld) ||
            ::chmod(bytesOf(m_path).constData(), 0666) != 0 ||
            ::chmod(folder.constData(), 0555) != 0)
            return false;
        if (m_target == Target::FolderNotWritableByUser)
            // The child must still reach the folder, or the row would prove nothing.
            m_restrict = [folder] {
                return dropRoot() && ::access(folder.constData(), X_OK) == 0 &&
                       ::access(folder.constData(), W_OK) != 0;
            };
        return true;
    }
    case Target::OthersFileInStickyFolder: {
        // As in /tmp: everyone may write into the folder and the file, yet only the
        // file's owner (root here) may replace it.
        m_folder = m_dir.filePath(QStringLiteral("shared"));
        m_path = m_folder + QStringLiteral("/out.bmp");
        const QByteArray folder = bytesOf(m_folder);
        if (!QDir().mkdir(m_folder) || ::chmod(folder.constData(), 01777) != 0 ||
            !writeOld(m_path, kOld) || ::chmod(bytesOf(m_path).constData(), 0666) != 0)
            return false;
        m_restrict = [folder] { return dropRoot() && ::access(folder.constData(), W_OK) == 0; };
        return true;
    }
    case Target::FolderRemoved:
        m_path = m_dir.filePath(QStringLiteral("gone/out.bmp"));
        return true;
    case Target::FullFileSystem:
    case Target::ReadOnlyFileSystem: {
        if (!g_privateMounts) {
            skipReason = QStringLiteral("needs a private mount table to mount a small file system");
            return false;
        }
        m_folder = m_dir.filePath(QStringLiteral("small"));
        m_path = m_folder + QStringLiteral("/out.bmp");
        if (!QDir().mkdir(m_folder) ||
            !mount(QStringLiteral("tmpfs"), m_folder, "tmpfs", 0, "size=64k,mode=0777") ||
            !writeOld(m_path, kOld))
            return false;
        if (m_target == Target::ReadOnlyFileSystem)
            return ::mount(nullptr, bytesOf(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                           nullptr) == 0;
        return true;
    }
    case Target::FileSizeLimit:
        m_restrict = limitFileSize;
        return writeOld(m_path, kOld);
    }
    return false;
}

void Fixture::finishReading() {
    if (!m_reader.joinable())
        return;
    // A reader still waiting for a writer that never came gets its end of file.
    const int fd = ::open(bytesOf(m_path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    m_reader.join();
}

QByteArray Fixture::received() const {
    switch (m_target) {
    case Target::Fifo:
        return m_fromFifo;
    case Target::StandardOutputAppending:
        return readAll(m_log);
    case Target::DevNull:
    case Target::DevFull:
    case Target::Socket:
    case Target::Folder:
    case Target::BlockDevice:
        return {};
    default:
        return readAll(m_path);
    }
}

bool Fixture::nodeKept() const {
    struct stat info {};
    const QString node = m_devCopy.isEmpty() ? m_path : m_devCopy + m_path.mid(4);
    const bool found = ::lstat(bytesOf(node).constData(), &info) == 0;
    switch (m_target) {
    case Target::Fifo:
        return found && S_ISFIFO(info.st_mode);
    case Target::DevNull:
        return found && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
    case Target::DevFull:
        return found && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 7);
    case Target::Socket:
        return found && S_ISSOCK(info.st_mode);
    case Target::Folder:
        return found && S_ISDIR(info.st_mode) && entries(m_path).isEmpty();
    case Target::BlockDevice:
        return found && S_ISBLK(info.st_mode);
    case Target::ReadOnlyFile:
        return found && (info.st_mode & 0777) == 0444;
    default:
        return true;
    }
}

void Fixture::tearDown() {
    finishReading();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    for (const QString& where : std::as_const(m_mounts))
        ::umount2(bytesOf(where).constData(), MNT_DETACH);
    m_mounts.clear();
    if (m_folder != m_dir.path())
        ::chmod(bytesOf(m_folder).constData(), 0755);
}

struct Outcome {
    int exitCode = -1;
    QString message; // without the program's name
};

// The shared writer in a child process that first takes on the restriction (a
// size limit or another user binds only a process subject to it). The child
// never returns into the test: its exit skips the parent's clean-ups.
Outcome throughWriter(const Fixture& fixture) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (!fixture.standardOutput().isEmpty()) {
            const int log =
                ::open(bytesOf(fixture.standardOutput()).constData(), O_WRONLY | O_APPEND);
            ::dup2(log, STDOUT_FILENO);
        }
        if (!fixture.restriction()())
            _exit(3);
        QString error;
        const bool written = writeFile(fixture.path(), kPicture, &error);
        const QByteArray message = error.toUtf8();
        (void)!::write(pipe[1], message.constData(), std::size_t(message.size()));
        _exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    QByteArray message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return {};
    return {WEXITSTATUS(status), QString::fromUtf8(message)};
}

// The real program as a script runs it, in BMP so that the bytes are the picture's size.
Outcome throughCommandLine(const Fixture& fixture) {
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    if (!fixture.standardOutput().isEmpty())
        process.setStandardOutputFile(fixture.standardOutput(), QIODevice::Append);
    const std::function<bool()> restrict = fixture.restriction();
    process.setChildProcessModifier([restrict] {
        if (!restrict())
            _exit(3);
    });
    process.start(QStringLiteral(QUILLFEN_BINARY),
                  {QStringLiteral("--output"), fixture.path(), QStringLiteral("--format"),
                   QStringLiteral("bmp")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    QString message = QString::fromUtf8(process.readAllStandardError());
    if (!message.isEmpty()) {
        // One line, naming the program.
        if (!message.startsWith(QStringLiteral("quillfen: ")) || !message.endsWith(u'\n') ||
            message.count(u'\n') != 1)
            return {-2, message};
        message = message.mid(10).chopped(1);
    }
    return {process.exitCode(), message};
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Holds)

class FileWriterTest : public QObject {
    Q_OBJECT

private slots:
    void writesWholeFile_data();
    void writesWholeFile();
    void replacementKeepsPermissions();
    void emptyPathTouchesNothing();
    void fifoWithoutReaderGivesUp();
    void endingSignalWaitsForTheWrite();
    void everyKindOfTarget_data();
    void everyKindOfTarget();
    void nameThatIsNotUtf8();
    void inheritedDescriptorByAnyName_data();
    void inheritedDescriptorByAnyName();
    void endingSignalsLeaveNothing();
    void fifoNeverReadEndsOnSignal_data();
    void fifoNeverReadEndsOnSignal();
};

void FileWriterTest::writesWholeFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("oldContent");
    QTest::addColumn<QByteArray>("newContent");

    const QByteArray picture(251514, 'p');
    QTest::newRow("new file") << "picture.jpg" << QByteArray() << picture;
    QTest::newRow("longer old file") << "picture.jpg" << QByteArray(300000, 'o') << picture;
    QTest::newRow("no bytes") << "empty.jpg" << QByteArray("old") << QByteArray();
    // Far beyond the 259 bytes of old save dialogs; the file system's own limit holds.
    const QString deep = QString(120, u'a') + u'/' + QString(120, u'b') + u'/' +
                         QString(120, u'c') + QStringLiteral("/图片.jpg");
    QTest::newRow("long path") << deep << QByteArray() << picture;
    // A short name at the end of a path just under PATH_MAX: no temporary name may
    // push it over.
    QTest::newRow("4,079-byte path") << "4079" << QByteArray() << picture;
    QTest::newRow("4,079-byte path, replaced") << "4079" << QByteArray("old") << picture;
}

// Folders under root that make root + "/" + folders + "a.png" exactly length bytes.
QString pathOfLength(const QString& root, qsizetype length) {
    QString path = root + u'/';
    qsizetype need = length - path.size() - 5;
    while (need > 0) {
        // Each folder at most 200 bytes and its slash; never leave one byte alone.
        qsizetype part = std::min<qsizetype>(need - 1, 200);
        if (need - part - 1 == 1)
            --part;
        path += QString(part, u'd') + u'/';
        need -= part + 1;
    }
    return path + QStringLiteral("a.png");
}

void FileWriterTest::writesWholeFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, oldContent);
    QFETCH(QByteArray, newContent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = name == QLatin1String("4079") ? pathOfLength(dir.path(), 4079)
                                                       : dir.filePath(name);
    QCOMPARE(bytesOf(path).size() == 4079, name == QLatin1String("4079"));
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    if (!oldContent.isNull())
        QVERIFY(writeOld(path, oldContent));

    QVERIFY(writeFile(path, newContent));
    QCOMPARE(QFileInfo(path).size(), newContent.size());
    QCOMPARE(readAll(path), newContent);
    QCOMPARE(entries(folder), QStringList{QFileInfo(path).fileName()});
}

void FileWriterTest::replacementKeepsPermissions() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.jpg"));
    QVERIFY(writeOld(path, "old"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    QVERIFY(writeFile(path, "new"));
    QCOMPARE(readAll(path), QByteArray("new"));
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void FileWriterTest::emptyPathTouchesNothing() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const bool written = writeFile(QString(), "bytes");
    QDir::setCurrent(previous);

    QVERIFY(!written);
    QCOMPARE(entries(dir.path()), QStringList());
}

void FileWriterTest::fifoWithoutReaderGivesUp() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    QVERIFY(::mkfifo(bytesOf(fifo).constData(), 0644) == 0);
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!writeFile(fifo, kPicture, &error, std::chrono::milliseconds(200)));
    QVERIFY(timer.elapsed() >= 200);
    QCOMPARE(error, QStringLiteral("cannot write %1: nothing reads from the FIFO").arg(fifo));
    struct stat info {};
    QVERIFY(::lstat(bytesOf(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("pipe.png")});
}

void FileWriterTest::endingSignalWaitsForTheWrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bmp"));
    // Large enough that the write and the flush to disk take a while.
    const QByteArray big(64 << 20, 'b');
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGTERM, SIG_DFL);
        _exit(writeFile(path, big) ? 0 : 1);
    }
    QVERIFY(child > 0);
    // SIGTERM once the temporary file exists (named or not): the write is under way.
    bool underWay = false;
    QElapsedTimer timer;
    timer.start();
    while (!underWay && timer.elapsed() < 20000 && waitpid(child, nullptr, WNOHANG) == 0) {
        underWay = holdsFileIn(child, dir.path());
        if (!underWay)
            ::usleep(200);
    }
    ::kill(child, SIGTERM);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (!underWay)
        QSKIP("the write was over before it could be interrupted");
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // The signal took effect after the file was complete and in place.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("big.bmp")});
    QCOMPARE(QFileInfo(path).size(), big.size());
}

void FileWriterTest::everyKindOfTarget_data() {
    QTest::addColumn<Target>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // empty for success
    QTest::addColumn<Holds>("holds");

    const QString noSpace = QStringLiteral("no space left on the device");
    const QString folderDenied = QStringLiteral("permission denied: the folder is not writable");
    QTest::newRow("regular file") << Target::RegularFile << 0 << QString() << Holds::Picture;
    QTest::newRow("new name") << Target::NewName << 0 << QString() << Holds::Picture;
    QTest::newRow("FIFO with a reader") << Target::Fifo << 0 << QString() << Holds::Picture;
    QTest::newRow("/dev/null") << Target::DevNull << 0 << QString() << Holds::Nothing;
    QTest::newRow("/dev/full") << Target::DevFull << 1 << noSpace << Holds::Nothing;
    QTest::newRow("socket") << Target::Socket << 1
                            << QStringLiteral("not a regular file (a socket)") << Holds::Nothing;
    QTest::newRow("folder") << Target::Folder << 1
                            << QStringLiteral("not a regular file (a folder)") << Holds::Nothing;
    QTest::newRow("block device") << Target::BlockDevice << 1
                                  << QStringLiteral("not a regular file (a block device)")
                                  << Holds::Nothing;
    QTest::newRow("/dev/stdout with >>")
        << Target::StandardOutputAppending << 0 << QString() << Holds::LogThenPicture;
    QTest::newRow("read-only file")
        << Target::ReadOnlyFile << 1
        << QStringLiteral("permission denied: the file is not writable") << Holds::Old;
    QTest::newRow("folder without write bits, as root")
        << Target::FolderWithoutWriteBits << 1 << folderDenied << Holds::Old;
    QTest::newRow("folder without write bits, as uid 65534")
        << Target::FolderNotWritableByUser << 1 << folderDenied << Holds::Old;
    QTest::newRow("another user's file in a sticky folder, as uid 65534")
        << Target::OthersFileInStickyFolder << 1
        << QStringLiteral("permission denied: in this folder only the file's owner may replace it")
        << Holds::Old;
    QTest::newRow("folder removed")
        << Target::FolderRemoved << 1 << QStringLiteral("no such folder") << Holds::Nothing;
    QTest::newRow("full file system") << Target::FullFileSystem << 1 << noSpace << Holds::Old;
    QTest::newRow("read-only file system")
        << Target::ReadOnlyFileSystem << 1 << QStringLiteral("read-only file system") << Holds::Old;
    QTest::newRow("file size limit")
        << Target::FileSizeLimit << 1 << QStringLiteral("file too large") << Holds::Old;
}

void FileWriterTest::everyKindOfTarget() {
    QFETCH(Target, target);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QFETCH(Holds, holds);

    QString messages[2];
    for (const bool commandLine : {false, true}) {
        const char* const route = commandLine ? "command line" : "writer";
        Fixture fixture(target);
        if (!fixture.setUp()) {
            if (!fixture.skipReason.isEmpty())
                QSKIP(qPrintable(fixture.skipReason));
            QFAIL("the target could not be made");
        }
        const QStringList before = entries(fixture.folder());

        const Outcome outcome = commandLine ? throughCommandLine(fixture) : throughWriter(fixture);
        fixture.finishReading();

        QVERIFY2(outcome.exitCode == exitCode, qPrintable(QStringLiteral("%1: exit code %2, \"%3\"")
                                                              .arg(QLatin1String(route))
                                                              .arg(outcome.exitCode)
                                                              .arg(outcome.message)));
        if (reason.isEmpty())
            QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
        else
            QVERIFY2(outcome.message.startsWith(QStringLiteral("cannot write ")) &&
                         outcome.message.endsWith(QStringLiteral(": ") + reason),
                     qPrintable(outcome.message));

        const QByteArray received = fixture.received();
        switch (holds) {
        case Holds::Picture:
            QCOMPARE(received.size(), kPicture.size());
            QVERIFY(received.startsWith("BM"));
            break;
        case Holds::LogThenPicture:
            QCOMPARE(received.size(), 4 + kPicture.size());
            QVERIFY(received.startsWith("LOG\nBM"));
            break;
        case Holds::Old:
            QCOMPARE(received, kOld);
            break;
        case Holds::Nothing:
            QCOMPARE(received, QByteArray());
            break;
        }
        QVERIFY2(fixture.nodeKept(), route);
        // No temporary file left behind, nothing made but a new file by its name.
        QStringList expected = before;
        if (target == Target::NewName)
            expected << QStringLiteral("out.bmp");
        QCOMPARE(entries(fixture.folder()), expected);
        messages[commandLine] =
            QString(outcome.message).replace(fixture.root(), QStringLiteral("DIR"));
    }
    // Both routes say it in the same words.
    QCOMPARE(messages[true], messages[false]);
}

void FileWriterTest::nameThatIsNotUtf8() {
    QTemporaryDir dir;
    // The name that "caf\xe9.png" would turn into if its odd byte were decoded.
    const QString decoy = dir.filePath(QStringLiteral("caf\uFFFD.png"));
    QVERIFY(writeOld(decoy, "decoy"));

    QString error;
    QVERIFY(!writeFile(dir.filePath(QStringLiteral("caf") + QChar(0xD800) + QStringLiteral(".png")),
                       kPicture, &error));
    QVERIFY2(error.endsWith(QStringLiteral("cannot be represented exactly in the file system's "
                                           "encoding")),
             qPrintable(error));

    // The command line gets the bytes themselves, as a shell passes them on.
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --output \"$(printf 'caf\\351.png')\""),
                   QStringLiteral(QUILLFEN_BINARY)});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    const QString message = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(message.startsWith(QStringLiteral("quillfen: ")) && message.count(u'\n') == 1 &&
                 message.contains(QStringLiteral("caf\\xe9.png")) &&
                 message.contains(QStringLiteral("not valid UTF-8")),
             qPrintable(message));

    QCOMPARE(readAll(decoy), QByteArray("decoy"));
    // By bytes: Qt would list a file named caf\xe9.png under the decoy's name.
    QByteArrayList names;
    if (DIR* folder = ::opendir(bytesOf(dir.path()).constData())) {
        while (const dirent* entry = ::readdir(folder))
            if (qstrcmp(entry->d_name, ".") && qstrcmp(entry->d_name, ".."))
                names << entry->d_name;
        ::closedir(folder);
    }
    QCOMPARE(names, QByteArrayList{bytesOf(decoy).mid(bytesOf(dir.path()).size() + 1)});
}

void FileWriterTest::inheritedDescriptorByAnyName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("descriptor"); // opened by the shell as ">> log"
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev//stdout",
                             "/proc/thread-self/fd/1", "//proc/self/fd/../fd/1"})
        QTest::newRow(name) << QString::fromLatin1(name) << 1;
    for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2", "/dev/./stderr"})
        QTest::newRow(name) << QString::fromLatin1(name) << 2;
}

void FileWriterTest::inheritedDescriptorByAnyName() {
    QFETCH(QString, name);
    QFETCH(int, descriptor);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("app.log"));
    for (const bool commandLine : {false, true}) {
        QVERIFY(writeOld(log, "LOG\n"));
        int exitCode = -1;
        if (commandLine) {
            QProcess process;
            process.setProcessEnvironment(withoutDisplay());
            if (descriptor == 1)
                process.setStandardOutputFile(log, QIODevice::Append);
            else
                process.setStandardErrorFile(log, QIODevice::Append);
            process.start(QStringLiteral(QUILLFEN_BINARY),
                          {QStringLiteral("--output"), name, QStringLiteral("--format"),
                           QStringLiteral("bmp")});
            QVERIFY(process.waitForFinished(60000));
            exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        } else {
            const pid_t child = fork();
            if (child == 0) {
                ::dup2(::open(bytesOf(log).constData(), O_WRONLY | O_APPEND), descriptor);
                _exit(writeFile(name, kPicture) ? 0 : 1);
            }
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        const QByteArray logged = readAll(log);
        QVERIFY2(exitCode == 0, commandLine ? "command line" : "writer");
        // The earlier line kept, the picture after it, the log the same file.
        QCOMPARE(logged.size(), 4 + kPicture.size());
        QVERIFY(logged.startsWith("LOG\nBM"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("app.log")});
    }
}

void FileWriterTest::endingSignalsLeaveNothing() {
    // The command line at scale 4, where Qt composes on pooled threads, on a disk
    // that flushes slowly: SIGTERM lands on whichever thread it lands, while the
    // picture is drawn or while its file waits for the disk.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLFEN_SLOW_DATASYNC));
    // The sanitizer build's runtime must otherwise come first.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":verify_asan_link_order=0"));
    int duringTheWrite = 0;
    for (int run = 0; run < 20; ++run) {
        // Every other run onto a file that is already there.
        QFile::remove(path);
        if (run % 2)
            QVERIFY(writeOld(path, kOld));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLFEN_BINARY),
                      {QStringLiteral("--output"), path, QStringLiteral("--scale"),
                       QStringLiteral("4"), QStringLiteral("--query"), QString::number(run)});
        QVERIFY(process.waitForStarted());
        const pid_t pid = pid_t(process.processId());
        // Most runs while the file is being written; some while it is being drawn.
        QElapsedTimer timer;
        timer.start();
        if (run % 4 == 3) {
            // Well within the start and the drawing: a picture finished before the
            // signal would prove nothing (the slowed flush alone takes 200 ms).
            QTest::qWait(10 * (run / 4));
        } else {
            while (!holdsFileIn(pid, dir.path()) && timer.elapsed() < 30000 &&
                   process.state() == QProcess::Running)
                ::usleep(500);
            duringTheWrite += holdsFileIn(pid, dir.path());
        }
        ::kill(pid, SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        // Ended by the signal itself, as a shell expects.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // Nothing but the target, which is the old file or the whole new picture.
        const QStringList left = entries(dir.path());
        QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("out.png")},
                 qPrintable(left.join(u' ')));
        if (run % 2)
            QVERIFY(readAll(path) == kOld || QImage(path).size() == QSize(4 * 659, 4 * 127));
        else if (!left.isEmpty())
            QCOMPARE(QImage(path).size(), QSize(4 * 659, 4 * 127));
    }
    // The signals did land during writes, or the test proved little.
    QVERIFY2(duringTheWrite >= 10, qPrintable(QString::number(duringTheWrite)));
}

void FileWriterTest::fifoNeverReadEndsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("reader"); // whether a reader holds the FIFO open, never reading
    QTest::newRow("SIGTERM, reader never reads") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, reader never reads") << int(SIGINT) << true;
    QTest::newRow("SIGTERM, no reader yet") << int(SIGTERM) << false;
}

void FileWriterTest::fifoNeverReadEndsOnSignal() {
    QFETCH(int, signal);
    QFETCH(bool, reader);
    // The command line waits for its reader as cp does, but an ending signal ends it.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.bmp"));
    QVERIFY(::mkfifo(bytesOf(fifo).constData(), 0644) == 0);
    int held = -1;
    if (reader)
        held = ::open(bytesOf(fifo).constData(), O_RDONLY | O_NONBLOCK);
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    // In BMP, larger than the pipe holds.
    process.start(QStringLiteral(QUILLFEN_BINARY), {QStringLiteral("--output"), fifo});
    QVERIFY(process.waitForStarted());
    // Long enough to have drawn the picture and filled the pipe.
    QVERIFY(!process.waitForFinished(3000));
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    struct stat info {};
    QVERIFY(::lstat(bytesOf(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("pipe.bmp")});
}

int main(int argc, char* argv[]) {
    // A mount table of our own, taken while the process still has one thread: the
    // rows that mount over /dev or mount a small file system touch nothing outside.
    g_privateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    FileWriterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filewriter.moc"
