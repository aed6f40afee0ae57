/*
 * Builds the program's icon from five built-in PNG resources, sizes 16, 24, 32, 48 and 256, each
 * read by a reader fixed to PNG with format guessing turned off.
 */
#include "app/ApplicationIcon.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace quillfen {

QImage readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 256})
        icon.addPixmap(
            QPixmap::fromImage(readPng(QStringLiteral(":/icons/quillfen-%1.png").arg(side))));
    return icon;
}

} // namespace quillfen
