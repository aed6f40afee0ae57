// Writing the picture file: whole or not at all.
#include "FileContents.h"
#include "output/FileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::testing;

namespace {

enum class Failure { ReadOnlyFile, UnwritableFolder, FolderRemoved, DiskFull };

// The uid and gid of "nobody" on Debian.
constexpr uid_t kNobody = 65534;

bool writeOld(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Permission bits and the size limit bind only a process that is subject to them,
// so writeFile runs in a child process that first takes on the restriction. The
// child never returns into the test (its exit skips the parent's clean-ups).
// Returns the child's verdict: 1 written, 0 refused, anything else a broken setup.
int writeFileInChild(const std::function<bool()>& restrict, const QString& path,
                     const QByteArray& bytes) {
    const pid_t child = fork();
    if (child == 0) {
        if (!restrict())
            _exit(2);
        _exit(writeFile(path, bytes) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool asWeAre() {
    return true;
}

// Root writes through permission bits, so become an ordinary user for the case.
bool dropRoot() {
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0 && geteuid() == kNobody;
}

// A file size limit makes the write fail part-way, as a full disk does.
bool limitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = 4096;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace

class FileWriterTest : public QObject {
    Q_OBJECT

private slots:
    void writesWholeFile_data();
    void writesWholeFile();
    void replacementKeepsPermissions();
    void emptyPathTouchesNothing();
    void failureLeavesNothingBehind_data();
    void failureLeavesNothingBehind();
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
}

void FileWriterTest::writesWholeFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, oldContent);
    QFETCH(QByteArray, newContent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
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

void FileWriterTest::failureLeavesNothingBehind_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("existing");

    QTest::newRow("read-only file") << Failure::ReadOnlyFile << true;
    QTest::newRow("folder without write permission") << Failure::UnwritableFolder << true;
    QTest::newRow("folder removed") << Failure::FolderRemoved << false;
    QTest::newRow("disk full, new file") << Failure::DiskFull << false;
    QTest::newRow("disk full, existing file") << Failure::DiskFull << true;
}

void FileWriterTest::failureLeavesNothingBehind() {
    QFETCH(Failure, failure);
    QFETCH(bool, existing);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    const QString path = folder + QStringLiteral("/picture.jpg");
    const QByteArray oldContent("the old picture");
    const QByteArray newContent(251514, 'n');
    QVERIFY(QDir().mkpath(folder));
    if (existing)
        QVERIFY(writeOld(path, oldContent));
    const QByteArray folderName = QFile::encodeName(folder);

    std::function<bool()> restrict = asWeAre;
    switch (failure) {
    case Failure::ReadOnlyFile:
        // Run as whoever we are: as root this shows the refusal is ours, not the system's.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        break;
    case Failure::UnwritableFolder:
        // The file itself stays writable for everyone; only the folder forbids the save.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(folderName.constData(), 0555) == 0);
        // The child must still reach the folder, or the row would prove nothing.
        restrict = [folderName] {
            return dropRoot() && ::access(folderName.constData(), X_OK) == 0 &&
                   ::access(folderName.constData(), W_OK) != 0;
        };
        break;
    case Failure::FolderRemoved:
        QVERIFY(QDir(folder).removeRecursively());
        break;
    case Failure::DiskFull:
        restrict = limitFileSize;
        break;
    }

    QCOMPARE(writeFileInChild(restrict, path, newContent), 0);

    ::chmod(folderName.constData(), 0755);
    if (failure == Failure::FolderRemoved) {
        QVERIFY(!QFileInfo::exists(folder));
        return;
    }
    QCOMPARE(entries(folder),
             existing ? QStringList{QStringLiteral("picture.jpg")} : QStringList());
    if (existing)
        QCOMPARE(readAll(path), oldContent);
    if (failure == Failure::ReadOnlyFile)
        QCOMPARE(QFileInfo(path).permissions() & QFile::WriteOwner, QFile::Permissions());
}

QTEST_GUILESS_MAIN(FileWriterTest)
#include "tst_filewriter.moc"
