#include "ui/SaveConfirmation.h"

#include "app/Translations.h"
#include "output/FileWriter.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QTimer>
#include <cstdio>
#include <limits>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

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

namespace {

// Writes on a thread of its own while the window's event loop runs on: a FIFO whose
// reader holds it open without reading, or a slow device, must not freeze the
// window (it would stop drawing, and take no key and no ending signal). After a
// moment a small window says that the save waits, with a button that cancels it;
// an ending signal or a closed window cancels it too.
bool writeWhileWindowRuns(const QString& path, const QByteArray& bytes, QString* why) {
    // One save at a time: the window stays usable meanwhile, its save button too.
    static bool underWay = false;
    if (underWay) {
        *why = QStringLiteral("cannot write %1: %2")
                   .arg(withVisibleEscapes(path),
                        QStringLiteral(QT_TRANSLATE_NOOP(
                            "FileWriter", "the previous save still waits for its reader")));
        return false;
    }
    underWay = true;
    const auto notUnderWay = qScopeGuard([] { underWay = false; });

    const int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const auto closeCancel = qScopeGuard([cancel] {
        if (cancel >= 0)
            ::close(cancel);
    });
    QEventLoop loop;
    bool written = false;
    std::thread writer([&] {
        // Up to 3 s for a FIFO's reader to come, as before: a name that nobody will
        // ever read is said at once rather than waited on.
        written = writeFile(path, bytes, why, std::chrono::seconds(3), cancel);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    // Over the window that asked for the save, without blocking it.
    QProgressDialog waiting(
        QCoreApplication::translate("SaveConfirmation", "Waiting for a reader to take the picture…"),
        QCoreApplication::translate("SaveConfirmation", "Cancel"), 0, 0,
        QApplication::activeWindow());
    waiting.setWindowModality(Qt::NonModal);
    waiting.setObjectName(QStringLiteral("saveWaiting"));
    waiting.setWindowTitle(QCoreApplication::translate("SaveConfirmation", "Save"));
    waiting.setAutoClose(false);
    waiting.setAutoReset(false);
    // A save to a file ends long before this; only a waiting one shows it.
    waiting.setMinimumDuration(std::numeric_limits<int>::max());
    QTimer showLater;
    showLater.setSingleShot(true);
    QObject::connect(&showLater, &QTimer::timeout, &waiting, &QWidget::show);
    showLater.start(400);
    QObject::connect(&waiting, &QProgressDialog::canceled, [cancel] {
        ::eventfd_write(cancel, 1);
    });

    // Returns when the write is done, or when the program is ending (a closed
    // window, an ending signal): QCoreApplication::exit() ends every event loop.
    loop.exec();
    ::eventfd_write(cancel, 1);
    writer.join();
    return written;
}

} // namespace

bool savePicture(const QString& path, const QByteArray& bytes, QString* error) {
    QString why;
    if (!writeWhileWindowRuns(path, bytes, &why)) {
        std::fprintf(stderr, "quillfen: %s\n", qPrintable(writeFailureForTerminal(why)));
        if (error)
            *error = why;
        return false;
    }
    showSaveConfirmation();
    return true;
}

} // namespace quillfen
