#pragma once

#include <chrono>

class QByteArray;
class QString;

namespace quillfen {

// Writes the picture to whatever the name stands for, and never replaces a node:
// - a file the program was given as descriptor 0, 1 or 2, by whatever name
//   ("-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/*/fd/N): written through that
//   descriptor, where it stands, so that a shell's ">>" still appends and a log is
//   never replaced.
// - a regular file, or a name that does not exist yet: whole or not at all. The
//   new content replaces an existing file only once all of it is on disk, so a
//   failure leaves no partial file and an existing file keeps its old content.
//   The file is a new one (hard links keep the old picture; extended attributes
//   are not copied); where the file system allows, it has no name until it is
//   complete, so not even SIGKILL leaves a temporary file.
// - a FIFO or a character device (a pipeline, /dev/null): opened and written in
//   place, without blocking; success only when every byte went out and the
//   descriptor closed cleanly. A FIFO that nobody reads yet is waited for, at most
//   readerWait.
// - a terminal, by any name: refused.
// - a socket, a block device or a folder: refused.
// While it waits (for a FIFO's reader, or for room in a pipe), a stop descriptor
// that becomes readable ends the write: a cancel button, or an ending signal.
// An empty path fails at once and touches nothing. A target, or the folder that a
// new file goes into, without any write permission bit is refused even for root.
// Returns true only when every byte was written; on failure, error (when given)
// holds one line, "cannot write NAME: REASON", with the same wording on every route.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
               std::chrono::milliseconds readerWait = std::chrono::milliseconds::max(),
               int stop = -1);

// "-", "/dev/stdout", "/dev/fd/1" or "/proc/self/fd/1".
bool isStandardOutputName(const QString& path);

// Whether the name survives the trip to the file system's bytes and back
// unchanged; one that does not would name some other file.
bool isRepresentableFileName(const QString& path);

// Whether the name is longer than the file system takes (PATH_MAX in all,
// NAME_MAX for one part).
bool isNameTooLong(const QString& path);

// The text with control characters written as visible escapes (\n, \x1b), as
// ls --quoting-style=escape shows names, so that an echoed name keeps a message
// on one line and sends nothing to the terminal.
QString withVisibleEscapes(const QString& text);

// What the programs say when standard output is a terminal and a picture would
// go there.
extern const char* const standardOutputIsTerminal;

} // namespace quillfen
