// The save dialog, driven for real while askSavePath() waits in its modal loop.
#include "DialogDriver.h"
#include "FileContents.h"
#include "app/Translations.h"
#include "output/BitmapFile.h"
#include "output/FileWriter.h"
#include "ui/SaveDialog.h"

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
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

// Registers SaveDialogSettings with Qt's type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(quillfen::SaveDialogSettings)

using namespace quillfen;
using namespace quillfen::testing;

// Each test hands whenModal what to do with the dialog and then calls open(). The locals those
// lambdas capture by reference live on the test's stack until open() returns, and the flags they
// set are checked only after that.
class SaveDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The window's texts, as the program installs them.
    void initTestCase() { installChineseTexts(*qApp); }
    void init();
    void cleanup();
    void showsItsSettings_data();
    void showsItsSettings();
    void cancelKeepsFileName_data();
    void cancelKeepsFileName();
    void typedNameGivesPath_data();
    void typedNameGivesPath();
    void existingFileAsksThenIsReplaced();
    void secondOpenProposesFirstPath();
    void missingFolderIsRefused_data();
    void missingFolderIsRefused();
    void nameShownForAnotherIsRefused();

private:
    // Created afresh in init() and deleted in cleanup(), so each test row starts with an empty
    // folder.
    QTemporaryDir* m_dir = nullptr;
    // Shown top-level widget that parents every dialog; showsItsSettings checks that the dialog's
    // parent is this widget.
    QWidget* m_window = nullptr;
    // The save button's dialog with the path it proposes, as the window keeps it.
    std::optional<QString> open(const SaveDialogSettings& settings = pictureSaveSettings()) {
        // Passes the last accepted path as the current one, so a second call proposes it. On
        // cancel the optional is empty and m_fileName keeps its earlier value, as
        // cancelKeepsFileName checks.
        const auto chosen = askSavePath(m_window, settings, m_fileName);
        if (chosen)
            m_fileName = *chosen;
        return chosen;
    }
    // Cleared in init(), so the first open() of each test proposes no path.
    QString m_fileName;
    // Single-shot timer created in init() and deleted before anything else in cleanup().
    QTimer* m_guard = nullptr;
};

void SaveDialogTest::init() {
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_window = new QWidget;
    m_window->show();
    m_fileName.clear();
    // A dialog the test failed to close would otherwise block for ever.
    m_guard = new QTimer;
    m_guard->setSingleShot(true);
    connect(m_guard, &QTimer::timeout, this, [] {
        // activeModalWidget() returns the topmost modal, so the loop closes a message box before
        // the file dialog beneath it and stops when none is left.
        while (auto* const modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Ten seconds, longer than the five-second default wait that qWaitFor uses in
    // showsItsSettings.
    m_guard->start(10000);
}

void SaveDialogTest::cleanup() {
    // The guard goes first so it cannot fire while the window and folder are being torn down.
    delete m_guard;
    delete m_window;
    delete m_dir;
}

// Three save settings, each with the object name, title, filter list and default suffix it must
// give the dialog; the animation row offers two filters yet appends gif to a bare name.
void SaveDialogTest::showsItsSettings_data() {
    QTest::addColumn<SaveDialogSettings>("settings");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("save button") << pictureSaveSettings() << "通用对话框1"
                                 << "请选择图片保存位置" << QStringList{"JPG图片（*.jpg）"}
                                 << "jpg";
    QTest::newRow("PNG menu") << pngSaveSettings() << "pngSaveDialog"
                              << "另存为PNG图片" << QStringList{"PNG图片（*.png）"} << "png";
    QTest::newRow("animation menu")
        << animationSaveSettings() << "animationSaveDialog"
        << "另存为动画" << QStringList{"GIF动画（*.gif）", "WebP动画（*.webp）"} << "gif";
}

void SaveDialogTest::showsItsSettings() {
    QFETCH(SaveDialogSettings, settings);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QStringList, filters);
    QFETCH(QString, suffix);
    // One file with the row's suffix and one .bmp file; only the first may be listed, which shows
    // that the filter hides other types.
    QVERIFY(QFile(m_dir->filePath(QStringLiteral("shown.") + suffix)).open(QIODevice::WriteOnly));
    QVERIFY(QFile(m_dir->filePath(QStringLiteral("hidden.bmp"))).open(QIODevice::WriteOnly));

    QString shownTitle;

    QStringList shownFilters;
    QStringList listed;
    bool settingsHold = false;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        shownTitle = dialog->windowTitle();
        // All properties are folded into one flag checked after open() returns, because a QVERIFY
        // here would return only from the lambda and skip the reject. DontUseNativeDialog must
        // hold so that Qt's own widgets exist for findChild.
        settingsHold = dialog->objectName() == name && dialog->isModal() &&
                       dialog->parentWidget() == m_window &&
                       dialog->acceptMode() == QFileDialog::AcceptSave &&
                       dialog->testOption(QFileDialog::DontUseNativeDialog) &&
                       !dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                       dialog->defaultSuffix() == suffix;
        // With no combo the loop adds nothing and the filter comparison fails.
        const auto* const combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; combo && i < combo->count(); ++i)
            shownFilters << combo->itemText(i);
        // Points the dialog at the prepared folder, so the listing can hold only the two files
        // made above.
        dialog->setDirectory(m_dir->path());
        auto* const view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // The folder is read in the background, all its files in one batch.
        if (QTest::qWaitFor(
                [view] { return view && view->model()->rowCount(view->rootIndex()) > 0; }))
            QTest::qWait(100);
        for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        // Rejecting makes open() return an empty optional, the first thing checked after it
        // returns.
        dialog->reject();
    });

    QVERIFY(!open(settings));
    QCOMPARE(shownTitle, title);
    QVERIFY(settingsHold);
    QCOMPARE(shownFilters, filters);
    // Exactly one entry, for example "shown.jpg" for the first row; hidden.bmp must not appear.
    QCOMPARE(listed, QStringList{QStringLiteral("shown.") + suffix});
}

void SaveDialogTest::cancelKeepsFileName_data() {
    QTest::addColumn<bool>("viaButton");
    QTest::newRow("cancel button") << true;
    QTest::newRow("window closed") << false;
}

void SaveDialogTest::cancelKeepsFileName() {
    QFETCH(bool, viaButton);
    const QString previous = m_dir->filePath(QStringLiteral("earlier.jpg"));
    m_fileName = previous;

    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* const edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Text typed into the name box before cancelling must not reach m_fileName.
        typeText(edit, QStringLiteral("typed"));
        if (viaButton)
            buttonOf(dialog, QDialogButtonBox::RejectRole)->click();
        else
            dialog->close();
    });

    QVERIFY(!open());
    QCOMPARE(m_fileName, previous);
    // The dialog created no file either.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

// The default suffix jpg is added only to a bare name. A typed extension is kept, even png under
// the jpg filter, and a Chinese name gets the suffix like any other.
void SaveDialogTest::typedNameGivesPath_data() {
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

void SaveDialogTest::typedNameGivesPath() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    whenModal<QFileDialog>([&](QFileDialog* dialog) { typeAndSave(dialog, m_dir->path(), typed); });

    QVERIFY(open());
    // expected is joined to the folder, so typing "abc" must give the folder path plus "/abc.jpg".
    QCOMPARE(m_fileName, m_dir->filePath(expected));
}

void SaveDialogTest::existingFileAsksThenIsReplaced() {
    const QString path = m_dir->filePath(QStringLiteral("picture.jpg"));
    // 300000 bytes of 'o', written and closed before the dialog opens.
    const QByteArray oldContent(300000, 'o');
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(oldContent), oldContent.size());
    }

    bool asked = false;
    // The question appears while the file dialog is still open. asked is true only if the file
    // still holds its old bytes at that moment, which proves nothing was written before the user
    // answered.
    whenModal<QMessageBox>([&](QMessageBox* question) {
        asked = readAll(path) == oldContent;
        question->button(QMessageBox::Yes)->click();
    });
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        typeAndSave(dialog, m_dir->path(), QStringLiteral("picture"));
    });

    QVERIFY(open());
    QVERIFY(asked);
    QCOMPARE(m_fileName, path);

    // The returned path is written through writeFile. Comparing the whole contents fails if any
    // tail of the old 300000 bytes survives past the new end.
    QImage picture(659, 127, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QByteArray bitmap = encodeBitmapFile(picture);
    QVERIFY(writeFile(m_fileName, bitmap));
    QCOMPARE(readAll(path), bitmap);
}

// The first save records first.jpg. The second dialog must preselect that full path and show only
// the file name in the name box, and cancelling it leaves m_fileName unchanged.
void SaveDialogTest::secondOpenProposesFirstPath() {
    whenModal<QFileDialog>(
        [&](QFileDialog* dialog) { typeAndSave(dialog, m_dir->path(), QStringLiteral("first")); });
    QVERIFY(open());
    const QString first = m_dir->filePath(QStringLiteral("first.jpg"));
    QCOMPARE(m_fileName, first);

    QString proposed;
    QString shownName;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        // value(0) gives an empty string when nothing is selected, so the comparison fails instead
        // of indexing out of range.
        proposed = dialog->selectedFiles().value(0);
        shownName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->reject();
    });
    QVERIFY(!open());
    QCOMPARE(proposed, first);
    QCOMPARE(shownName, QStringLiteral("first.jpg"));
    QCOMPARE(m_fileName, first);
}

void SaveDialogTest::missingFolderIsRefused_data() {
    QTest::addColumn<SaveDialogSettings>("settings");
    QTest::newRow("save button") << pictureSaveSettings();
    QTest::newRow("PNG menu") << pngSaveSettings();
    QTest::newRow("animation menu") << animationSaveSettings();
}

void SaveDialogTest::missingFolderIsRefused() {
    QFETCH(SaveDialogSettings, settings);
    const QString missing = m_dir->filePath(QStringLiteral("missing"));

    bool warned = false;
    bool stayedOpen = false;
    whenModal<QMessageBox>([&](QMessageBox* warning) {
        warned = warning->text().contains(missing);
        warning->accept();
        // Runs after the warning's own loop has returned, so it sees whether the file dialog is
        // again the active modal rather than closed by the refusal. It then rejects that dialog so
        // that open() returns.
        QTimer::singleShot(0, [&] {
            auto* const dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            stayedOpen = dialog != nullptr;
            if (dialog)
                dialog->reject();
        });
    });
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        // An absolute path inside a folder that does not exist.
        typeAndSave(dialog, m_dir->path(), missing + QStringLiteral("/abc"));
    });

    QVERIFY(!open(settings));
    QVERIFY(warned);
    QVERIFY(stayedOpen);
    // The refusal yields no path and creates no folder.
    QVERIFY(m_fileName.isEmpty());
    QVERIFY(!QFileInfo::exists(missing));
}

void SaveDialogTest::nameShownForAnotherIsRefused() {
    // A name that is not UTF-8 is listed with U+FFFD in place of its odd byte; a
    // decoy holds the bytes that the listed name would be written under.
    const QByteArray odd = QFile::encodeName(m_dir->path()) + "/caf\xe9.jpg";
    // Raw POSIX calls create the file under exactly these bytes; it is closed at once and left
    // empty.
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // QTemporaryDir removes entries by their decoded names, which misses this one.
    const auto removeOdd = qScopeGuard([odd] { ::unlink(odd.constData()); });
    const QString shown = QStringLiteral("caf\uFFFD.jpg");
    // The decoy sits at the name as it is listed, stored on disk with the replacement character in
    // UTF-8.
    const QString decoy = m_dir->filePath(shown);
    {
        QFile file(decoy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("decoy");
    }

    bool warned = false;
    // Answers whichever box appears. A Yes button is clicked if present; otherwise the warning is
    // accepted and the file dialog is rejected on the next turn of the event loop.
    whenModal<QMessageBox>([&](QMessageBox* box) {
        warned = box->text().contains(QStringLiteral("此名称无法原样交给文件系统"));
        // Were it the question before replacing, a trusting user would say yes.
        if (auto* const yes = box->button(QMessageBox::Yes)) {
            yes->click();
            return;
        }
        box->accept();
        QTimer::singleShot(0, [] {
            if (auto* const dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
    });
    whenModal<QFileDialog>([&](QFileDialog* dialog) { typeAndSave(dialog, m_dir->path(), shown); });

    QVERIFY(!open());
    QVERIFY(warned);
    // The decoy still holding its five bytes shows that nothing was written under the listed name.
    QCOMPARE(readAll(decoy), QByteArray("decoy"));
}

QTEST_MAIN(SaveDialogTest)
#include "tst_savedialog.moc"
