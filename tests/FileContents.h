#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillfen::testing {

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace quillfen::testing
