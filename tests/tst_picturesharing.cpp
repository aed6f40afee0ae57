// Taking the picture out of the panel: the context menu's copy, PNG and animation
// saves, and what a drag carries.
#include "DialogDriver.h"
#include "app/SharedState.h"
#include "app/Translations.h"
#include "output/PictureFormats.h"
#include "picture/Animation.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"
#include "ui/PictureSharing.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quillfen;
using namespace quillfen::testing;

// Registers PictureFormat so it can be a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(quillfen::PictureFormat)

class PictureSharingTest : public QObject {
    Q_OBJECT

private slots:
    // The Chinese texts are installed once, so the menu captions, messages and file type names
    // compared below are the translated ones.
    void initTestCase() {
        buildPlacementTable();
        installChineseTexts(*qApp);
    }
    void init();
    // Each test gets a fresh window; resetting it also destroys the panel and sharing objects, its
    // children, so those two pointers are valid only between init and cleanup.
    void cleanup() { m_window.reset(); }

    void rightButtonOpensTheMenu();
    void offeredFormats_data();
    void offeredFormats();
    void savesAsPngThroughADialog();
    void failedPngSaveSaysWhy();
    void savesTheAnimationByItsName_data();
    void savesTheAnimationByItsName();
    void animationRefusesOtherNames();

private:
    // Both sides are compared as RGB32, so a saved or copied image in another pixel format still
    // equals the panel's picture.
    QImage picture() const {
        return m_panel->surface().picture().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<MainWindow> m_window;
    DrawingPanel* m_panel = nullptr;
    PictureSharing* m_sharing = nullptr;
};

void PictureSharingTest::init() {
    m_window = std::make_unique<MainWindow>();
    // Shown without taking activation: the offscreen platform would then keep the
    // main window active over the save dialog.
    m_window->show();
    m_panel = m_window->findChild<DrawingPanel*>(QStringLiteral("画板"));
    m_sharing = m_panel->findChild<PictureSharing*>();
    QVERIFY(m_panel && m_sharing);
}

// A mouse-reason context menu event at panel point (20, 20); the menu appears asynchronously, so
// QTRY_VERIFY waits for the popup.
void PictureSharingTest::rightButtonOpensTheMenu() {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            m_panel->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(m_panel, &event);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    // The order matters: the other tests trigger actions by index, 0 copy, 1 PNG save, 2 animation
    // save.
    QCOMPARE(texts, (QStringList{QStringLiteral("复制图片"), QStringLiteral("另存为PNG图片…"),
                                 QStringLiteral("另存为动画…")}));
    menu->close();
}

void PictureSharingTest::offeredFormats_data() {
    QTest::addColumn<bool>("drag");
    QTest::addColumn<QStringList>("formats");
    // The clipboard gets only PNG; a drag also carries a uri-list pointing at a file it writes.
    QTest::newRow("clipboard") << false << QStringList{"image/png"};
    QTest::newRow("drag") << true << QStringList{"image/png", "text/uri-list"};
}

void PictureSharingTest::offeredFormats() {
    QFETCH(bool, drag);
    QFETCH(QStringList, formats);
    QTemporaryDir dir;
    std::unique_ptr<QMimeData> dragged;
    const QMimeData* data = nullptr;
    if (drag) {
        // dragData hands back a new QMimeData, owned here through dragged; its file is written
        // under the temporary directory, which must outlive the checks.
        dragged.reset(PictureSharing::dragData(picture(), dir.path()));
        data = dragged.get();
    } else {
        // Triggering the first action copies to the clipboard; the menu was created for the test
        // and is deleted by it.
        QMenu* menu = m_sharing->createMenu(m_window.get());
        menu->actions().constFirst()->trigger();
        delete menu;
        data = QApplication::clipboard()->mimeData();
    }
    QVERIFY(data);
    // PNG first and only our own bytes: no JPEG of Qt's making, no path as text.
    QCOMPARE(data->formats(), formats);
    QCOMPARE(QImage::fromData(data->data(QStringLiteral("image/png")), "PNG")
                 .convertToFormat(QImage::Format_RGB32),
             picture());
    QVERIFY(data->text().isEmpty());
    QVERIFY(data->data(QStringLiteral("text/plain")).isEmpty());
    // Qt programs that ask for an image still get the picture.
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32),
             picture());
    if (drag) {
        // The single URL is a local file that loads back as the same picture.
        QCOMPARE(data->urls().size(), 1);
        QCOMPARE(
            QImage(data->urls().constFirst().toLocalFile()).convertToFormat(QImage::Format_RGB32),
            picture());
    }
}

void PictureSharingTest::savesAsPngThroughADialog() {
    QTemporaryDir dir;
    // The watch collects the texts of confirmations shown; the handler fills in the file dialog
    // that the PNG action opens.
    ConfirmationWatch confirmations;
    whenModal<QFileDialog>(
        [&](QFileDialog* dialog) { typeAndSave(dialog, dir.path(), QStringLiteral("shared")); });
    QMenu* menu = m_sharing->createMenu(m_window.get());
    menu->actions().at(1)->trigger();
    delete menu;

    // Typing "shared" without an extension must produce shared.png.
    const QString saved = dir.filePath(QStringLiteral("shared.png"));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Checks the PNG signature bytes, not only that QImage can read the file.
    QVERIFY(file.read(4) == "\x89PNG");
    QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32), picture());
    QCOMPARE(confirmations.seen, QStringList{QStringLiteral("保存成功！")});
}

// A read-only existing file makes the save first ask before replacing and then fail to write.
void PictureSharingTest::failedPngSaveSaysWhy() {
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.png"));
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old picture");
    }
    QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner));

    ConfirmationWatch confirmations;
    QString said;
    // Handlers are nested so each is registered before its box opens: the warning's handler is in
    // place before Yes is clicked.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        // First the question before replacing, answered yes; then the failure.
        whenModal<QMessageBox>([&](QMessageBox* question) {
            whenModal<QMessageBox>([&](QMessageBox* warning) {
                said = warning->text();
                warning->accept();
            });
            question->button(QMessageBox::Yes)->click();
        });
        typeAndSave(dialog, dir.path(), QStringLiteral("kept"));
    });
    QMenu* menu = m_sharing->createMenu(m_window.get());
    menu->actions().at(1)->trigger();
    delete menu;

    // The command line's message for the same failure, in the window's Chinese.
    QCOMPARE(said, QStringLiteral("无法写入 %1：权限不足，此文件不可写").arg(kept));
    // No success confirmation, and the file still holds the 11 bytes of "old picture".
    QVERIFY(confirmations.seen.isEmpty());
    QCOMPARE(QFile(kept).size(), qint64(11));
}

void PictureSharingTest::savesTheAnimationByItsName_data() {
    // An empty filter keeps the dialog's default type; a typed extension wins over the chosen
    // type, case kept, so "typed.GIF" with WebP chosen is saved as GIF under that exact name.
    QTest::addColumn<QString>("filter"); // the file type chosen in the dialog
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<PictureFormat>("format");
    QTest::newRow("GIF, the first type") << QString() << "typed"
                                         << "typed.gif" << PictureFormat::Gif;
    QTest::newRow("WebP by the name") << QString() << "typed.webp"
                                      << "typed.webp" << PictureFormat::Webp;
    // The filter must match the translated dialog text exactly, including both parenthesised
    // patterns.
    QTest::newRow("WebP chosen, no extension typed") << "WebP动画（*.webp） (*.webp)"
                                                     << "typed"
                                                     << "typed.webp" << PictureFormat::Webp;
    QTest::newRow("GIF by the name, WebP chosen") << "WebP动画（*.webp） (*.webp)"
                                                  << "typed.GIF"
                                                  << "typed.GIF" << PictureFormat::Gif;
}

void PictureSharingTest::savesTheAnimationByItsName() {
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(PictureFormat, format);
    // A state of the window's own, not the one it starts with.
    g_engine = SearchEngine::Google;
    g_style = PictureStyle::NoResults;
    const auto restore = qScopeGuard([] {
        g_engine = SearchEngine::Baidu;
        g_style = PictureStyle::DidYouMean;
    });
    auto* const query = m_window->findChild<QLineEdit*>(QStringLiteral("编辑框_搜索词"));
    QVERIFY(query);
    query->setText(QStringLiteral("测试一下"));

    QTemporaryDir dir;
    ConfirmationWatch confirmations;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        typeAndSave(dialog, dir.path(), typed);
    });
    QMenu* menu = m_sharing->createMenu(m_window.get());
    menu->actions().at(2)->trigger();
    delete menu;

    QFile file(dir.filePath(saved));
    // On failure the message lists the files that were actually written.
    QVERIFY2(file.open(QIODevice::ReadOnly),
             qPrintable(QDir(dir.path()).entryList(QDir::Files).join(u' ')));
    // The search of the window's state typed at scale 1, in the format of the name.
    QCOMPARE(file.readAll(),
             encodeAnimation(animatePicture(SearchEngine::Google, PictureStyle::NoResults,
                                            QStringLiteral("测试一下"), QStringLiteral("Tamvek")),
                             format));
    // Exactly one file, the expected name, with no second file under another extension.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
    QCOMPARE(confirmations.seen, QStringList{QStringLiteral("保存成功！")});
}

// A .png name for an animation is refused: the warning lists the allowed extensions, the dialog
// stays open for another name, and nothing is written.
void PictureSharingTest::animationRefusesOtherNames() {
    QTemporaryDir dir;
    QString said;
    bool stayedOpen = false;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        whenModal<QMessageBox>([&](QMessageBox* warning) {
            said = warning->text();
            warning->accept();
            // The zero-delay timer runs after the warning closes, checks that the file dialog is
            // the active modal again, then rejects it to end the save.
            QTimer::singleShot(0, [&, dialog] {
                stayedOpen = QApplication::activeModalWidget() == dialog;
                dialog->reject();
            });
        });
        typeAndSave(dialog, dir.path(), QStringLiteral("typed.png"));
    });
    QMenu* menu = m_sharing->createMenu(m_window.get());
    menu->actions().at(2)->trigger();
    delete menu;

    QCOMPARE(said, QStringLiteral("%1\n请按所列的文件类型之一命名文件：.gif, .webp。")
                       .arg(dir.filePath(QStringLiteral("typed.png"))));
    QVERIFY(stayedOpen);
    // The refused name left the directory empty.
    QVERIFY(QDir(dir.path()).isEmpty());
}

QTEST_MAIN(PictureSharingTest)
#include "tst_picturesharing.moc"
