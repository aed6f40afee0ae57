// The save dialog, driven for real while open() waits in its modal loop.
#include "DialogDriver.h"
#include "FileContents.h"
#include "output/BitmapFile.h"
#include "output/CommonDialog.h"
#include "output/FileWriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

using namespace quillfen;
using namespace quillfen::testing;

class CommonDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsItsSettings();
    void cancelKeepsFileName_data();
    void cancelKeepsFileName();
    void typedNameGivesPath_data();
    void typedNameGivesPath();
    void existingFileAsksThenIsReplaced();
    void secondOpenProposesFirstPath();
    void missingFolderIsRefused();

private:
    QTemporaryDir* m_dir = nullptr;
    QWidget* m_window = nullptr;
    CommonDialog* m_control = nullptr;
    QTimer* m_guard = nullptr;
};

void CommonDialogTest::init() {
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_window = new QWidget;
    m_window->show();
    m_control = new CommonDialog(m_window);
    // A dialog the test failed to close would otherwise block for ever.
    m_guard = new QTimer;
    m_guard->setSingleShot(true);
    connect(m_guard, &QTimer::timeout, this, [] {
        while (auto* const modal = QApplication::activeModalWidget())
            modal->close();
    });
    m_guard->start(10000);
}

void CommonDialogTest::cleanup() {
    // The guard is deleted first so its timer cannot fire into a later test; every init makes a
    // new one.
    delete m_guard;
    delete m_window;
    delete m_dir;
}

void CommonDialogTest::showsItsSettings() {
    QVERIFY(QFile(m_dir->filePath(QStringLiteral("shown.jpg"))).open(QIODevice::WriteOnly));
    QVERIFY(QFile(m_dir->filePath(QStringLiteral("hidden.png"))).open(QIODevice::WriteOnly));

    QString title;
    QStringList filters;
    QStringList listed;
    bool settingsHold = false;
    // The handler is registered before open() because open() only returns once its modal dialog
    // closes; the handler reads and drives the dialog while it shows.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        // One flag gathers every setting: the expected object name, modality, the test window as
        // parent, save mode, Qt's own widget dialog rather than the native one (which is what lets
        // findChild reach the inner widgets), overwrite confirmation left on, and jpg added to
        // bare names.
        settingsHold = dialog->objectName() == QStringLiteral("通用对话框1") && dialog->isModal() &&
                       dialog->parentWidget() == m_window &&
                       dialog->acceptMode() == QFileDialog::AcceptSave &&
                       dialog->testOption(QFileDialog::DontUseNativeDialog) &&
                       !dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                       dialog->defaultSuffix() == QStringLiteral("jpg");
        // A missing combo box leaves filters empty, so the comparison below fails.
        const auto* const combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; combo && i < combo->count(); ++i)
            filters << combo->itemText(i);
        dialog->setDirectory(m_dir->path());
        auto* const view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // The folder is read in the background, all its files in one batch.
        if (QTest::qWaitFor(
                [view] { return view && view->model()->rowCount(view->rootIndex()) > 0; }))
            QTest::qWait(100);
        for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        dialog->reject();
    });

    QVERIFY(!m_control->open());
    QCOMPARE(title, QStringLiteral("请选择图片保存位置"));
    QVERIFY(settingsHold);
    QCOMPARE(filters, QStringList{QStringLiteral("JPG图片（*.jpg）")});
    QCOMPARE(listed, QStringList{QStringLiteral("shown.jpg")});
}

// Cancelling through the button and closing the window must behave the same.
void CommonDialogTest::cancelKeepsFileName_data() {
    QTest::addColumn<bool>("viaButton");
    QTest::newRow("cancel button") << true;
    QTest::newRow("window closed") << false;
}

void CommonDialogTest::cancelKeepsFileName() {
    QFETCH(bool, viaButton);
    const QString previous = m_dir->filePath(QStringLiteral("earlier.jpg"));
    m_control->setFileName(previous);

    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* const edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Text is typed before cancelling to show that what sits in the name box never reaches
        // fileName().
        typeText(edit, QStringLiteral("typed"));
        if (viaButton)
            buttonOf(dialog, QDialogButtonBox::RejectRole)->click();
        else
            dialog->close();
    });

    QVERIFY(!m_control->open());
    QCOMPARE(m_control->fileName(), previous);
    // The cancelled dialog created nothing in the folder.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

// A bare name gets the default suffix jpg; a typed extension, jpg or any other, is kept as it
// stands.
void CommonDialogTest::typedNameGivesPath_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension") << "abc"
                                  << "abc.jpg";
    QTest::newRow("jpg extension") << "abc.jpg"
                                   << "abc.jpg";
    QTest::newRow("other extension") << "abc.png"
                                     << "abc.png";
    QTest::newRow("Chinese name") << "图片"
                                  << "图片.jpg";
}

void CommonDialogTest::typedNameGivesPath() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    whenModal<QFileDialog>([&](QFileDialog* dialog) { typeAndSave(dialog, m_dir->path(), typed); });

    QVERIFY(m_control->open());
    QCOMPARE(m_control->fileName(), m_dir->filePath(expected));
}

void CommonDialogTest::existingFileAsksThenIsReplaced() {
    const QString path = m_dir->filePath(QStringLiteral("picture.jpg"));
    // 300000 bytes, so if the bitmap written later is shorter, old bytes left past its end would
    // fail the final comparison.
    const QByteArray oldContent(300000, 'o');
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(oldContent), oldContent.size());
    }

    bool asked = false;
    // Checked while the question shows: the old bytes must still be in the file, so nothing is
    // written before the user answers Yes.
    whenModal<QMessageBox>([&](QMessageBox* question) {
        asked = readAll(path) == oldContent;
        question->button(QMessageBox::Yes)->click();
    });
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        typeAndSave(dialog, m_dir->path(), QStringLiteral("picture"));
    });

    QVERIFY(m_control->open());
    QVERIFY(asked);
    QCOMPARE(m_control->fileName(), path);

    // A 659 by 127 white picture; writeFile must leave exactly its encoded bytes in the file.
    QImage picture(659, 127, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QByteArray bitmap = encodeBitmapFile(picture);
    QVERIFY(writeFile(m_control->fileName(), bitmap));
    QCOMPARE(readAll(path), bitmap);
}

void CommonDialogTest::secondOpenProposesFirstPath() {
    whenModal<QFileDialog>(
        [&](QFileDialog* dialog) { typeAndSave(dialog, m_dir->path(), QStringLiteral("first")); });
    QVERIFY(m_control->open());
    const QString first = m_dir->filePath(QStringLiteral("first.jpg"));
    QCOMPARE(m_control->fileName(), first);

    QString proposed;
    QString shownName;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        // value(0) yields an empty string when nothing is selected, which fails the comparison
        // with first.
        proposed = dialog->selectedFiles().value(0);
        shownName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->reject();
    });
    // Cancelling the second dialog keeps the path the first one chose.
    QVERIFY(!m_control->open());
    QCOMPARE(proposed, first);
    QCOMPARE(shownName, QStringLiteral("first.jpg"));
    QCOMPARE(m_control->fileName(), first);
}

void CommonDialogTest::missingFolderIsRefused() {
    const QString missing = m_dir->filePath(QStringLiteral("missing"));

    bool warned = false;
    bool stayedOpen = false;
    // The warning must name the missing folder.
    whenModal<QMessageBox>([&](QMessageBox* warning) {
        warned = warning->text().contains(missing);
        warning->accept();
        // This zero timer runs after the warning's modal loop has ended, so the active modal
        // widget is what is left open: it must be the file dialog, which is then rejected so
        // open() can return.
        QTimer::singleShot(0, [&] {
            auto* const dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            stayedOpen = dialog != nullptr;
            if (dialog)
                dialog->reject();
        });
    });
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        typeAndSave(dialog, m_dir->path(), missing + QStringLiteral("/abc"));
    });

    QVERIFY(!m_control->open());
    QVERIFY(warned);
    QVERIFY(stayedOpen);
    // A refused save gives no path, and no folder is created for it.
    QVERIFY(m_control->fileName().isEmpty());
    QVERIFY(!QFileInfo::exists(missing));
}

QTEST_MAIN(CommonDialogTest)
#include "tst_commondialog.moc"
