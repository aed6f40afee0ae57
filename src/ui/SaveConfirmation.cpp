#include "ui/SaveConfirmation.h"

#include "app/Translations.h"
#include "output/FileWriter.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <cstdio>

namespace quillfen {

int titleRoom(const QString& title, const QFont& font) {
    // Window managers draw captions bold and often larger than the interface font,
    // and put an icon and up to three buttons on the same bar.
    QFont caption = font;
    caption.setBold(true);
    if (caption.pixelSize() > 0)
        caption.setPixelSize(caption.pixelSize() * 3 / 2);
    else
        caption.setPointSizeF(caption.pointSizeF() * 1.5);
    const QFontMetrics metrics(caption);
    return metrics.horizontalAdvance(title) + 4 * metrics.height();
}

void showSaveConfirmation() {
    // No owner window; application-modal, so no window of the program takes input
    // until the message is dismissed.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("恭喜你！"), QStringLiteral("保存成功！"),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("saveConfirmation"));
    box.setWindowModality(Qt::ApplicationModal);
    // QMessageBox fits itself to its text, which leaves a window manager too little
    // bar for the title; a spacer across the whole grid widens it (the box fixes its
    // own size, so a minimum width is overridden).
    if (auto* const grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleRoom(box.windowTitle(), box.font()), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

bool savePicture(const QString& path, const QByteArray& bytes, QString* error) {
    QString why;
    // A window must not freeze for a FIFO that nobody may ever read.
    if (!writeFile(path, bytes, &why, std::chrono::seconds(3))) {
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(writeFailureForTerminal(why, path)));
        if (error)
            *error = why;
        return false;
    }
    showSaveConfirmation();
    return true;
}

} // namespace quillfen
