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

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    if (isReadOnly(QFileInfo(path)))
        return fail(QStringLiteral("the file is read-only"));

    // QSaveFile writes to a temporary file next to the target and renames it over
    // the target on commit; it keeps an existing file's permissions.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace quillfen
