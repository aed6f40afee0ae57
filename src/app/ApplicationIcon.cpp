#include "app/ApplicationIcon.h"

#include <QIcon>
#include <QString>

namespace quillfen {

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/quillfen-%1.png").arg(side), QSize(side, side));
    return icon;
}

} // namespace quillfen
