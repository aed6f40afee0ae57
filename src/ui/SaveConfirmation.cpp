#include "ui/SaveConfirmation.h"

#include "output/FileWriter.h"

#include <QMessageBox>
#include <cstdio>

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

bool savePicture(const QString& path, const QByteArray& bytes, QString* error) {
    QString why;
    // A window must not freeze for a FIFO that nobody may ever read.
    if (!writeFile(path, bytes, &why, std::chrono::seconds(3))) {
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(why));
        if (error)
            *error = why;
        return false;
    }
    showSaveConfirmation();
    return true;
}

} // namespace quillfen
