#include "app/ApplicationIcon.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace quillfen {

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 256}) {
        // Read as PNG without guessing: a guessing reader loads every image plug-in
        // installed and asks each one about the file first.
        QImageReader reader(QStringLiteral(":/icons/quillfen-%1.png").arg(side), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace quillfen
