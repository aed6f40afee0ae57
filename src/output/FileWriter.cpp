#include "output/FileWriter.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillfen {

const char* const standardOutputIsTerminal =
    QT_TRANSLATE_NOOP("FileWriter", "standard output is a terminal; redirect it or use --output FILE");

namespace {

// Why a write failed, in the words every route uses.
QString reasonFor(int error) {
    switch (error) {
    case EFBIG:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "file too large"));
    case ENOSPC:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "no space left on the device"));
    case EDQUOT:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "disk quota exceeded"));
    case EACCES:
    case EPERM:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "permission denied"));
    case EROFS:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "read-only file system"));
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "no such folder"));
    case EISDIR:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "not a regular file (a folder)"));
    case ENAMETOOLONG:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "file name too long"));
    case EPIPE:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "the reading end was closed"));
    case ECANCELED:
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "stopped before every byte was taken"));
    default:
        break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// The kinds of node that are refused, named as a user knows them.
QString refusedKind(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "not a regular file (a folder)"));
    if (S_ISSOCK(mode))
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "not a regular file (a socket)"));
    if (S_ISBLK(mode))
        return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "not a regular file (a block device)"));
    return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "not a regular file"));
}

// The permission bits themselves, not whether we may write: root may write
// anything, and what nobody may write is still meant to stay as it is.
bool hasWriteBits(mode_t mode) {
    return mode & (S_IWUSR | S_IWGRP | S_IWOTH);
}

const QString fileNotWritable = QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "permission denied: the file is not writable"));
const QString folderNotWritable = QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "permission denied: the folder is not writable"));
const QString othersFileInStickyFolder =
    QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "permission denied: in this folder only the file's owner may replace it"));
const QString swappedMeanwhile =
    QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "the file was replaced by something else while it was written"));

// Failures carry their reason; success carries nothing.
using Outcome = QString;

// Every byte, through short writes and interruptions. Waits for room with poll(),
// so that a stop descriptor that becomes readable (a cancel button, an ending
// signal) ends the wait; on a descriptor that may block (one we did not open
// non-blocking), it writes no more than a pipe takes at once after poll() said
// there is room. Returns 0, ECANCELED when stopped, or the errno of the failure.
int writeAll(int fd, const QByteArray& bytes, int stop = -1) {
    const bool mayBlock = !(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    struct stat info {};
    const bool waitsNever = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (!waitsNever && (stop >= 0 || !mayBlock)) {
            pollfd ready[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
            if (::poll(ready, stop >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                return errno;
            if (ready[1].revents & POLLIN)
                return ECANCELED;
            if (!(ready[0].revents & (POLLOUT | POLLERR | POLLHUP)))
                continue;
        }
        const qsizetype chunk = mayBlock && stop >= 0 && !waitsNever ? PIPE_BUF : 1 << 30;
        const ssize_t written = ::write(fd, next, std::size_t(qMin<qsizetype>(left, chunk)));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno;
        }
        next += written;
        left -= written;
    }
    return 0;
}

bool stopped(int stop) {
    pollfd ready{stop, POLLIN, 0};
    return stop >= 0 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

// A pipeline or a device: its content is whatever its reader makes of it, so it
// is written where it is, without ever blocking (a reader that holds a FIFO open
// without reading must not hold the program with it). Takes over fd.
Outcome writeInPlace(int fd, const QByteArray& bytes, int stop) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int writeError = writeAll(fd, bytes, stop);
    const int closeError = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    if (writeError)
        return reasonFor(writeError);
    if (closeError)
        return reasonFor(closeError);
    return {};
}

QByteArray folderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

QByteArray baseOf(const QByteArray& name) {
    return name.mid(name.lastIndexOf('/') + 1);
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes it now; returns 0 or the errno of a failed close.
    int reset() {
        const int result = m_fd >= 0 && ::close(m_fd) != 0 && errno != EINTR ? errno : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// A short name next to the target, relative to its folder: with a folder
// descriptor, no temporary name can push a valid path past PATH_MAX.
QByteArray temporaryName() {
    return ".quillfen-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
           ".tmp";
}

// A fresh named file in the folder, made with the umask's permissions as the
// target would be. Returns its descriptor, or -1 with errno set.
int createTemporary(int folder, QByteArray* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = temporaryName();
        const int fd = ::openat(folder, temporary->constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the anonymous file (O_TMPFILE) a name in the folder. Returns 0 or errno.
int linkInto(int fd, int folder, const char* name) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), folder, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    // Without /proc; the empty path needs CAP_DAC_READ_SEARCH.
    if (error == ENOENT && ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
        return 0;
    return error;
}

// Links the anonymous file in under a free temporary name.
int linkTemporary(int fd, int folder, QByteArray* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = temporaryName();
        const int error = linkInto(fd, folder, temporary->constData());
        if (error != EEXIST) {
            if (error)
                temporary->clear();
            return error;
        }
    }
    temporary->clear();
    return EEXIST;
}

// Ending signals wait while a temporary file exists: a program ended meanwhile
// then leaves neither a partial file nor a stray temporary one. The programs block
// them for good in main(), before any thread; this covers the calling thread of
// any other program.
class EndingSignalsDeferred {
public:
    EndingSignalsDeferred() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &m_previous);
    }
    ~EndingSignalsDeferred() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    EndingSignalsDeferred(const EndingSignalsDeferred&) = delete;
    EndingSignalsDeferred& operator=(const EndingSignalsDeferred&) = delete;

private:
    sigset_t m_previous;
};

bool sameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whole or not at all: a file in the same folder that takes the target's place
// once every byte is on disk. Where the file system allows it the file has no
// name until then (O_TMPFILE), so not even SIGKILL can leave it behind; elsewhere
// it is a named temporary file. existing is the target as it was found, or null
// for a new name.
Outcome writeWhole(const QByteArray& name, const struct stat* existing, const QByteArray& bytes,
                   int stop) {
    const Descriptor folder(
        ::open(folderOf(name).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folderInfo) != 0)
        return reasonFor(errno == ENAMETOOLONG || errno == ELOOP ? errno : ENOENT);
    if (!hasWriteBits(folderInfo.st_mode))
        return folderNotWritable;
    const QByteArray base = baseOf(name);

    const EndingSignalsDeferred deferred;
    QByteArray temporary;
    int fd = ::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool anonymous = fd >= 0;
    // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
    if (!anonymous && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = createTemporary(folder.get(), &temporary);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? folderNotWritable : reasonFor(errno);
    Descriptor file(fd);
    if (existing) {
        // Keep the file as its owner made it. Changing the owner is root's alone;
        // anyone else keeps their own, as a fresh file would.
        if (geteuid() == 0) {
            [[maybe_unused]] const int owned =
                ::fchown(file.get(), existing->st_uid, existing->st_gid);
        }
        ::fchmod(file.get(), existing->st_mode & 07777);
    }
    int error = writeAll(file.get(), bytes);
    // On disk before it takes the target's place, so a crash leaves one or the other.
    if (!error && ::fdatasync(file.get()) != 0 && errno != EINVAL)
        error = errno;
    if (!error && stopped(stop))
        error = ECANCELED;
    if (!error && anonymous) {
        // A new name is linked in directly, and only if it is still free; an
        // existing file is replaced by a rename, which needs a name to rename.
        error = existing ? linkTemporary(file.get(), folder.get(), &temporary)
                         : linkInto(file.get(), folder.get(), base.constData());
    }
    if (const int closeError = file.reset(); closeError && !error)
        error = closeError;
    if (!error && !temporary.isEmpty()) {
        if (existing) {
            // Whatever stands there now must still be the file we examined.
            struct stat now {};
            if (::fstatat(folder.get(), base.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameNode(now, *existing))
                error = EEXIST;
            else if (::renameat(folder.get(), temporary.constData(), folder.get(),
                                base.constData()) != 0)
                error = errno;
        } else if (::renameat2(folder.get(), temporary.constData(), folder.get(), base.constData(),
                               RENAME_NOREPLACE) != 0) {
            error = errno;
            // A file system that cannot promise not to replace: the name was free a
            // moment ago, which is as much as it allows.
            if (error == EINVAL)
                error = ::renameat(folder.get(), temporary.constData(), folder.get(),
                                   base.constData()) == 0
                            ? 0
                            : errno;
        }
    }
    if (!error)
        return {};
    if (!temporary.isEmpty())
        ::unlinkat(folder.get(), temporary.constData(), 0);
    if (error == EEXIST)
        return swappedMeanwhile;
    if (error != EACCES && error != EPERM)
        return reasonFor(error);
    // A folder with the sticky bit, such as /tmp, takes new files from everyone but
    // lets only a file's owner replace it.
    if (existing && (folderInfo.st_mode & S_ISVTX) && existing->st_uid != geteuid())
        return othersFileInStickyFolder;
    return folderNotWritable;
}

const QString terminalRefused =
    QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "a terminal; the picture's bytes would only garble the screen"));

// A descriptor the program was given (0, 1 or 2) that is open for writing to the
// same file as the target, or -1. Whatever the name (/dev/stderr, /dev/fd/2,
// /proc/thread-self/fd/1, doubled slashes), replacing the file behind it would
// wipe what the shell's ">>" had gathered there, and reopening it would lose the
// append mode.
int inheritedDescriptorFor(const struct stat& target) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat info {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &info) == 0 &&
            sameNode(info, target))
            return fd;
    }
    return -1;
}

// Written where the descriptor stands, appending if it was opened to append.
Outcome writeThroughDescriptor(int fd, const QByteArray& bytes, int stop) {
    if (::isatty(fd))
        return fd == STDOUT_FILENO ? QString::fromLatin1(standardOutputIsTerminal)
                                   : terminalRefused;
    const int error = writeAll(fd, bytes, stop);
    return error ? reasonFor(error) : QString();
}

// A FIFO that nobody reads yet: wait for its reader, as a shell's ">" does, for as
// long as the caller can afford, or until stopped. Returns -1 with errno set on
// failure.
int openFifoWhenRead(const QByteArray& name, std::chrono::milliseconds readerWait, int stop) {
    const auto deadline = readerWait == std::chrono::milliseconds::max()
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + readerWait;
    for (;;) {
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline)
            return fd;
        // A FIFO tells no writer when a reader comes: look again shortly.
        pollfd ready{stop, POLLIN, 0};
        if (::poll(&ready, stop >= 0 ? 1 : 0, 20) > 0) {
            errno = ECANCELED;
            return -1;
        }
    }
}

// Opens what the name stands for without creating, emptying or blocking, then
// decides by what the descriptor really is, so nothing can be swapped in between.
Outcome writeByKind(const QByteArray& name, const QByteArray& bytes,
                    std::chrono::milliseconds readerWait, int stop) {
    int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == ENOENT) {
            if (::lstat(name.constData(), &info) == 0)
                return QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "the name is a link to nothing"));
            return writeWhole(name, nullptr, bytes, stop);
        }
        if (::stat(name.constData(), &info) != 0)
            return reasonFor(error);
        if (error == EISDIR || (error == ENXIO && !S_ISFIFO(info.st_mode)))
            return refusedKind(info.st_mode);
        if (!hasWriteBits(info.st_mode))
            return fileNotWritable;
        if (error != ENXIO)
            return error == EACCES ? fileNotWritable : reasonFor(error);
        fd = openFifoWhenRead(name, readerWait, stop);
        if (fd < 0)
            return errno == ENXIO ? QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "nothing reads from the FIFO"))
                                  : reasonFor(errno);
    }

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return reasonFor(error);
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        if (!hasWriteBits(info.st_mode)) {
            ::close(fd);
            return fileNotWritable;
        }
        // Whichever name it has (/dev/tty, /dev/pts/N, a link to one).
        if (::isatty(fd)) {
            ::close(fd);
            return terminalRefused;
        }
        return writeInPlace(fd, bytes, stop);
    }
    ::close(fd);
    if (!S_ISREG(info.st_mode))
        return refusedKind(info.st_mode);
    if (!hasWriteBits(info.st_mode))
        return fileNotWritable;
    // Through a link, the file it leads to is replaced and the link stays.
    char* resolved = ::realpath(name.constData(), nullptr);
    if (!resolved)
        return reasonFor(errno);
    const QByteArray target(resolved);
    std::free(resolved);
    struct stat found {};
    if (::lstat(target.constData(), &found) != 0 || !sameNode(found, info))
        return swappedMeanwhile;
    return writeWhole(target, &found, bytes, stop);
}

} // namespace

bool isStandardOutputName(const QString& path) {
    return path == QLatin1String("-") || path == QLatin1String("/dev/stdout") ||
           path == QLatin1String("/dev/fd/1") || path == QLatin1String("/proc/self/fd/1");
}

bool isRepresentableFileName(const QString& path) {
    return QFile::decodeName(QFile::encodeName(path)) == path;
}

bool isNameTooLong(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= PATH_MAX)
        return true;
    for (const QByteArray& part : name.split('/'))
        if (part.size() > NAME_MAX)
            return true;
    return false;
}

QString withVisibleEscapes(const QString& text) {
    // As ls --quoting-style=escape writes them; the other C0 and C1 controls and DEL
    // in hexadecimal, as bytes that are not UTF-8 are shown.
    static constexpr std::pair<char16_t, char> named[] = {
        {u'\a', 'a'}, {u'\b', 'b'}, {u'\t', 't'}, {u'\n', 'n'},
        {u'\v', 'v'}, {u'\f', 'f'}, {u'\r', 'r'}, {u'\\', '\\'}};
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const auto* found = std::find_if(std::begin(named), std::end(named),
                                         [unit](const auto& pair) { return pair.first == unit; });
        if (found != std::end(named))
            shown += QLatin1String("\\") + QLatin1Char(found->second);
        else if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0))
            shown += QStringLiteral("\\x%1").arg(unit, 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error,
               std::chrono::milliseconds readerWait, int stop) {
    Outcome why;
    QString shownName = withVisibleEscapes(path);
    if (path.isEmpty()) {
        why = QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "no file name"));
    } else if (path == QLatin1String("-")) {
        shownName = QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "to standard output"));
        why = writeThroughDescriptor(STDOUT_FILENO, bytes, stop);
    } else if (!isRepresentableFileName(path)) {
        why = QStringLiteral(QT_TRANSLATE_NOOP(
            "FileWriter", "the name cannot be represented exactly in the file system's encoding"));
    } else {
        const QByteArray name = QFile::encodeName(path);
        struct stat target {};
        const int inherited =
            ::stat(name.constData(), &target) == 0 ? inheritedDescriptorFor(target) : -1;
        if (isStandardOutputName(path) && (inherited < 0 || inherited == STDOUT_FILENO)) {
            // Also standard output that is closed, or open only for reading: the
            // descriptor as the shell left it says what is wrong.
            shownName = QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "to standard output"));
            why = writeThroughDescriptor(STDOUT_FILENO, bytes, stop);
        } else if (inherited >= 0) {
            why = writeThroughDescriptor(inherited, bytes, stop);
        } else {
            why = writeByKind(name, bytes, readerWait, stop);
        }
    }

    if (why.isNull())
        return true;
    if (error)
        *error = QStringLiteral(QT_TRANSLATE_NOOP("FileWriter", "cannot write %1: %2")).arg(shownName, why);
    return false;
}

} // namespace quillfen
