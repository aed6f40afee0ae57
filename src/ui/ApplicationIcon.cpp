#include "ui/ApplicationIcon.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace quillfen {

namespace {

// A PNG file read as PNG without guessing: a guessing reader loads every image
// plug-in installed and asks each one about the file first.
QImage readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 256})
        icon.addPixmap(
            QPixmap::fromImage(readPng(QStringLiteral(":/icons/quillfen-%1.png").arg(side))));
    return icon;
}

} // namespace quillfen
