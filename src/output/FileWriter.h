#pragma once

class QByteArray;
class QString;

namespace quillfen {

// Writes the file whole or not at all: new content replaces an existing file only
// once all of it is on disk, so a failure leaves no partial file and an existing
// file keeps its old content. An empty path fails at once and touches nothing; an
// existing file without any write permission bit is refused and left alone.
// Returns true only when every byte was written and the file is in place; on
// failure, error (when given) says why in one line.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace quillfen
