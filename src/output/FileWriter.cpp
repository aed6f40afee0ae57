#include "output/FileWriter.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillfen {

const char* const standardOutputIsTerminal =
    "standard output is a terminal; redirect it or use --output FILE";

namespace {

// Why a write failed, in the words every route uses.
QString reasonFor(int error) {
    switch (error) {
    case EFBIG:
        return QStringLiteral("file too large");
    case ENOSPC:
        return QStringLiteral("no space left on the device");
    case EDQUOT:
        return QStringLiteral("disk quota exceeded");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("read-only file system");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("no such folder");
    case EISDIR:
        return QStringLiteral("not a regular file (a folder)");
    case ENAMETOOLONG:
        return QStringLiteral("file name too long");
    case EPIPE:
        return QStringLiteral("the reading end was closed");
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
        return QStringLiteral("not a regular file (a folder)");
    if (S_ISSOCK(mode))
        return QStringLiteral("not a regular file (a socket)");
    if (S_ISBLK(mode))
        return QStringLiteral("not a regular file (a block device)");
    return QStringLiteral("not a regular file");
}

// The permission bits themselves, not whether we may write: root may write
// anything, and what nobody may write is still meant to stay as it is.
bool hasWriteBits(mode_t mode) {
    return mode & (S_IWUSR | S_IWGRP | S_IWOTH);
}

const QString fileNotWritable = QStringLiteral("permission denied: the file is not writable");
const QString folderNotWritable = QStringLiteral("permission denied: the folder is not writable");
const QString othersFileInStickyFolder =
    QStringLiteral("permission denied: in this folder only the file's owner may replace it");
const QString swappedMeanwhile =
    QStringLiteral("the file was replaced by something else while it was written");

// Failures carry their reason; success carries nothing.
using Outcome = QString;

// Every byte, through short writes, interruptions and a descriptor that was
// handed over non-blocking. Returns 0 or the errno of the failure.
int writeAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, std::size_t(qMin<qsizetype>(left, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd ready{fd, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            return errno;
        }
        next += written;
        left -= written;
    }
    return 0;
}

// A pipeline or a device: its content is whatever its reader makes of it, so it
// is written where it is. Takes over fd.
Outcome writeInPlace(int fd, const QByteArray& bytes) {
    // Opened without blocking so that opening could not hang; writing may wait
    // for a slow reader as any program in a pipeline does.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int writeError = writeAll(fd, bytes);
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

// A fresh file next to the target, made with the umask's permissions as the
// target would be. Returns its descriptor, or -1 with errno set.
int createTemporary(const QByteArray& folder, QByteArray* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = folder + "/.quillfen-" +
                     QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
        const int fd =
            ::open(temporary->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Ending signals wait while a temporary file exists: a program ended meanwhile
// then leaves neither a partial file nor a stray temporary one. Where a signal
// handler is installed (the window's), it runs on another thread as before.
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

// Whole or not at all: a temporary file in the same folder, renamed over the
// target once every byte is on disk. existing is the target as it was found,
// or null for a new name.
Outcome writeWhole(const QByteArray& name, const struct stat* existing, const QByteArray& bytes) {
    const QByteArray folder = folderOf(name);
    struct stat folderInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return reasonFor(ENOENT);
    if (!hasWriteBits(folderInfo.st_mode))
        return folderNotWritable;

    const EndingSignalsDeferred deferred;
    QByteArray temporary;
    const int fd = createTemporary(folder, &temporary);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? folderNotWritable : reasonFor(errno);
    if (existing) {
        // Keep the file as its owner made it. Changing the owner is root's alone;
        // anyone else keeps their own, as a fresh file would.
        if (geteuid() == 0) {
            [[maybe_unused]] const int owned = ::fchown(fd, existing->st_uid, existing->st_gid);
        }
        ::fchmod(fd, existing->st_mode & 07777);
    }
    int error = writeAll(fd, bytes);
    // On disk before it takes the target's place, so a crash leaves one or the other.
    if (!error && ::fdatasync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error) {
        if (existing) {
            // Whatever stands there now must still be the file we examined.
            struct stat now {};
            if (::lstat(name.constData(), &now) != 0 || !sameNode(now, *existing))
                error = EEXIST;
            else if (::rename(temporary.constData(), name.constData()) != 0)
                error = errno;
        } else if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(),
                               RENAME_NOREPLACE) != 0) {
            error = errno;
            // A file system that cannot promise not to replace: the name was free a
            // moment ago, which is as much as it allows.
            if (error == EINVAL)
                error = ::rename(temporary.constData(), name.constData()) == 0 ? 0 : errno;
        }
    }
    if (!error)
        return {};
    ::unlink(temporary.constData());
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

Outcome writeStandardOutput(const QByteArray& bytes) {
    if (::isatty(STDOUT_FILENO))
        return QString::fromLatin1(standardOutputIsTerminal);
    // Not reopened by name: that would start a file from its beginning and lose
    // the append mode that ">>" gave the descriptor.
    const int error = writeAll(STDOUT_FILENO, bytes);
    return error ? reasonFor(error) : QString();
}

// A FIFO that nobody reads yet: wait for its reader, as a shell's ">" does, or
// for as long as the caller can afford. Returns -1 with errno set on failure.
int openFifoWhenRead(const QByteArray& name, std::chrono::milliseconds readerWait) {
    if (readerWait == std::chrono::milliseconds::max())
        return ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + readerWait;
    for (;;) {
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Opens what the name stands for without creating, emptying or blocking, then
// decides by what the descriptor really is, so nothing can be swapped in between.
Outcome writeByKind(const QByteArray& name, const QByteArray& bytes,
                    std::chrono::milliseconds readerWait) {
    int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == ENOENT) {
            if (::lstat(name.constData(), &info) == 0)
                return QStringLiteral("the name is a link to nothing");
            return writeWhole(name, nullptr, bytes);
        }
        if (::stat(name.constData(), &info) != 0)
            return reasonFor(error);
        if (error == EISDIR || (error == ENXIO && !S_ISFIFO(info.st_mode)))
            return refusedKind(info.st_mode);
        if (!hasWriteBits(info.st_mode))
            return fileNotWritable;
        if (error != ENXIO)
            return error == EACCES ? fileNotWritable : reasonFor(error);
        fd = openFifoWhenRead(name, readerWait);
        if (fd < 0)
            return errno == ENXIO ? QStringLiteral("nothing reads from the FIFO")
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
        return writeInPlace(fd, bytes);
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
    return writeWhole(target, &found, bytes);
}

} // namespace

bool isStandardOutputName(const QString& path) {
    return path == QLatin1String("-") || path == QLatin1String("/dev/stdout") ||
           path == QLatin1String("/dev/fd/1") || path == QLatin1String("/proc/self/fd/1");
}

bool isRepresentableFileName(const QString& path) {
    return QFile::decodeName(QFile::encodeName(path)) == path;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error,
               std::chrono::milliseconds readerWait) {
    Outcome why;
    QString shownName = path;
    if (path.isEmpty())
        why = QStringLiteral("no file name");
    else if (isStandardOutputName(path)) {
        shownName = QStringLiteral("to standard output");
        why = writeStandardOutput(bytes);
    } else if (!isRepresentableFileName(path))
        why = QStringLiteral("the name cannot be represented exactly in the file system's "
                             "encoding");
    else
        why = writeByKind(QFile::encodeName(path), bytes, readerWait);

    if (why.isNull())
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(shownName, why);
    return false;
}

} // namespace quillfen
