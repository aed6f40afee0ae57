#include "output/FileWriter.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

namespace quillfen {

namespace {

// The permission bits themselves, not whether we may write: root may write any
// file, and a file that nobody may write is still meant to stay as it is.
bool isReadOnly(const QFileInfo& file) {
    constexpr QFile::Permissions anyWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return file.exists() && !(file.permissions() & anyWrite);
}

} // namespace

bool writeFile(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        return false;
    if (isReadOnly(QFileInfo(path)))
        return false;

    // QSaveFile writes to a temporary file next to the target and renames it over
    // the target on commit; it keeps an existing file's permissions.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace quillfen
