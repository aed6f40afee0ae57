#include "ui/SaveConfirmation.h"

#include <QMessageBox>

namespace quillfen {

void showSaveConfirmation() {
    // No owner window; application-modal, so no window of the program takes input
    // until the message is dismissed.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("恭喜你！"), QStringLiteral("保存成功！"),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("saveConfirmation"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace quillfen
