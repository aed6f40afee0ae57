#pragma once

#include <chrono>

class QByteArray;
class QString;

namespace quillfen {

// Writes the picture to whatever the name stands for, and never replaces a node:
// - a regular file, or a name that does not exist yet: whole or not at all. The
//   new content replaces an existing file only once all of it is on disk, so a
//   failure leaves no partial file and an existing file keeps its old content.
// - a FIFO or a character device (a pipeline, /dev/null): opened and written in
//   place; success only when every byte went out and the descriptor closed cleanly.
//   A FIFO that nobody reads yet is waited for, at most readerWait.
// - standard output by any of its names: descriptor 1 as the program was given it,
//   so a shell's ">>" still appends. A terminal is refused.
// - a socket, a block device or a folder: refused.
// An empty path fails at once and touches nothing. A target, or the folder that a
// new file goes into, without any write permission bit is refused even for root.
// Returns true only when every byte was written; on failure, error (when given)
// holds one line, "cannot write NAME: REASON", with the same wording on every route.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
               std::chrono::milliseconds readerWait = std::chrono::milliseconds::max());

// "-", "/dev/stdout", "/dev/fd/1" or "/proc/self/fd/1".
bool isStandardOutputName(const QString& path);

// Whether the name survives the trip to the file system's bytes and back
// unchanged; one that does not would name some other file.
bool isRepresentableFileName(const QString& path);

// What the programs say when standard output is a terminal and a picture would
// go there.
extern const char* const standardOutputIsTerminal;

} // namespace quillfen
