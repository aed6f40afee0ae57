// Qt's own texts (file dialog, prompts, buttons, context menus) and ours read in
// Chinese like the rest of the window, under any locale: the tests run under C.UTF-8.
#include "DialogDriver.h"
#include "app/SharedState.h"
#include "app/Translations.h"
#include "output/FileWriter.h"
#include "ui/Accessibility.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"
#include "ui/PictureSharing.h"
#include "ui/SaveConfirmation.h"
#include "ui/SaveDialog.h"
#include "ui/StartProgram.h"

#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// A text as it reads on screen: "保存(&S)" reads "保存(S)"; the mnemonic goes.
QString shown(QString text) {
    // Drops a bracketed mnemonic, any remaining ampersand, and a tab together with everything
    // after it. For example, "撤消(&U)\tCtrl+Z" becomes "撤消" and "&Save" becomes "Save". The
    // bracketed form is listed first, so its brackets are removed along with the marker.
    return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\t.*$")));
}

// Qt's own save dialog, as the program shows it.
std::unique_ptr<QFileDialog> qtSaveDialog() {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("请选择图片保存位置"));
    // Without this option the platform may supply its own dialog, whose labels and buttons are not
    // Qt widgets that findChild and button lookups could reach.
    dialog->setOptions(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    return dialog;
}

// Every lookup of ours that no catalogue answers. Installed before the program's
// catalogues, it is asked only after all of them have failed; Qt's own contexts
// (Q...) are Qt's to translate.
class MissedLookups : public QTranslator {
public:
    // The base class would report itself empty because it loads no catalogue, so this override
    // keeps the translator counted as one that has content.
    bool isEmpty() const override { return false; }

    // Returns an empty string, which counts as no translation, so the text falls back to its
    // source. The only effect is the recorded miss.
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        // A null context records nothing. Contexts starting with a capital Q, such as QFileDialog,
        // are skipped, but one starting with a lowercase q is recorded.
        if (context && context[0] != 'Q')
            missed << QString::fromUtf8(context) + QStringLiteral(": ") + QString::fromUtf8(source);
        return {};
    }

    // Mutable because translate is const. The entries read "context: source".
    mutable QStringList missed;
};

} // namespace

class QtInChineseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCoreApplication::installTranslator(&m_missed);
        configureApplication(*qApp);
        buildPlacementTable();
    }
    // Cleared before each test, so a test's final comparison with an empty list covers only the
    // lookups made during that test.
    void init() { m_missed.missed.clear(); }
    void saveDialog_data();
    void saveDialog();
    void fileKinds();
    void overwritePrompt();
    void confirmationButtonAndTitleRoom();
    void editBoxContextMenu();
    void writerFailuresInChinese();
    void windowTextsInChinese();
    void failedPngSaveSaysWhyInChinese();
    void fileDetailsInChinese();
    void commandLineFollowsTheLocale_data();
    void commandLineFollowsTheLocale();

private:
    MissedLookups m_missed;
};

void QtInChineseTest::saveDialog_data() {
    // The "widget" column holds a label's object name, or the words "accept" or "reject", which
    // pick a button by its role instead.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    QTest::newRow("accept button") << "accept"
                                   << "保存";
    QTest::newRow("reject button") << "reject"
                                   << "取消";
    QTest::newRow("file name") << "fileNameLabel"
                               << "文件名称：";
    QTest::newRow("folder") << "lookInLabel"
                            << "查找范围：";
}

void QtInChineseTest::saveDialog() {
    QFETCH(QString, widget);
    QFETCH(QString, text);
    const auto dialog = qtSaveDialog();
    QString found;
    if (widget == QLatin1String("accept"))
        found = buttonOf(dialog.get(), QDialogButtonBox::AcceptRole)->text();
    else if (widget == QLatin1String("reject"))
        found = buttonOf(dialog.get(), QDialogButtonBox::RejectRole)->text();
    else
        found = dialog->findChild<QLabel*>(widget)->text();
    // Compared after shown() strips the mnemonic, so "保存(&S)" matches "保存".
    QCOMPARE(shown(found), text);
}

void QtInChineseTest::fileKinds() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The dialog's type column, as its model fills it.
    QFileSystemModel model;
    // Reads the text the dialog's type column would show for a folder.
    QCOMPARE(model.type(model.index(dir.path())), QStringLiteral("文件夹"));
}

void QtInChineseTest::overwritePrompt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty file is enough: the name already existing is what makes the dialog ask before
    // replacing it.
    QFile existing(dir.filePath(QStringLiteral("old.jpg")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    const auto dialog = qtSaveDialog();
    QString question;
    QStringList answers;
    whenModal<QFileDialog>([&](QFileDialog* open) {
        // Armed inside the file dialog's handler, before typeAndSave, so it is waiting when the
        // replace question opens on top of the file dialog.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            for (QAbstractButton* button : box->buttons())
                answers << shown(button->text());
            // The question is rejected first and then the file dialog, so dialog->exec() below
            // returns without writing anything.
            box->reject();
            open->reject();
        });
        typeAndSave(open, dir.path(), QStringLiteral("old.jpg"));
    });
    dialog->exec();
    QVERIFY2(question.contains(QStringLiteral("已存在")), qPrintable(question));
    // Sorting removes the dependence on the order the style gives the buttons. By UTF-16 code
    // unit, 否 (U+5426) comes before 是 (U+662F).
    answers.sort();
    QCOMPARE(answers, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
}

void QtInChineseTest::confirmationButtonAndTitleRoom() {
    QString ok;
    int width = 0;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        ok = box->button(QMessageBox::Ok)->text();
        // Read while the box is shown, before the click closes it.
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    showSaveConfirmation();
    QCOMPARE(shown(ok), QStringLiteral("确定"));
    // Wide enough for a window manager's bar to show "恭喜你！" whole.
    QVERIFY2(width >= titleRoom(QStringLiteral("恭喜你！"), qApp->font()),
             qPrintable(QString::number(width)));
}

void QtInChineseTest::editBoxContextMenu() {
    QLineEdit edit(QStringLiteral("tamvek"));
    // The caller owns the menu that createStandardContextMenu returns, so the unique_ptr deletes
    // it.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << shown(action->text());
    // shown() removes both the mnemonic and the tab with its shortcut, so only the bare words are
    // compared, in menu order.
    QCOMPARE(entries, (QStringList{"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"}));
}

void QtInChineseTest::writerFailuresInChinese() {
    // Every failure that the writer can be brought to here, as the window shows it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkdir(readOnly));
    // Owner read and search only, so the folder can be listed but nothing can be created in it.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    const QString lockedFile = dir.filePath(QStringLiteral("locked.png"));
    QVERIFY(QFile(lockedFile).open(QIODevice::WriteOnly));
    QVERIFY(QFile::setPermissions(lockedFile, QFile::ReadOwner));
    const QString dangling = dir.filePath(QStringLiteral("dangling.png"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere/x")), dangling));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString socketPath = dir.filePath(QStringLiteral("socket"));
    // Binding a Unix socket creates a socket file at socketPath, giving a path that exists but is
    // not a regular file.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // qstrncpy stops at the size of sun_path and always terminates the string.
    qstrncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path);
    QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closes the socket descriptor when the test leaves, on failure as well.
    const auto closeSocket = qScopeGuard([socketFd] { ::close(socketFd); });
    const QString bigFile = dir.filePath(QStringLiteral("big.png"));

    const QList<QString> targets{
        {},                                                  // no file name
        readOnly + QStringLiteral("/new.png"),               // folder not writable
        lockedFile,                                          // file not writable
        dir.filePath(QStringLiteral("missing/new.png")),     // no such folder
        dir.path(),                                          // a folder
        socketPath,                                          // a socket
        dangling,                                            // a link to nothing
        fifo,                                                // nobody reads the FIFO
        QStringLiteral("/dev/full"),                         // no space left
        dir.filePath(QString(300, QLatin1Char('n'))),        // name too long
        dir.filePath(QStringLiteral("odd") + QChar(0xD800)), // not representable
        bigFile,                                             // over the size limit
    };
    // The picture is 50000 bytes, five times the 10000-byte limit set for bigFile, so that write
    // stops partway.
    const QByteArray picture(50000, 'p');
    for (const QString& target : targets) {
        QString why;
        // A file-size limit below the picture's size fails the write partway.
        rlimit old{};
        const bool limit = target == bigFile;
        if (limit) {
            // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
            // signal ignored, the write fails with an error instead.
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            // Only the soft limit is lowered. Keeping the hard maximum is what allows the old soft
            // limit to be restored right after the write.
            const rlimit small{10000, old.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        // The test expects every target to fail under this zero duration, including the FIFO that
        // nobody reads.
        const bool written = writeFile(target, picture, &why, std::chrono::milliseconds(0));
        // Restored straight after the write, so the remaining targets and later tests write
        // without a size limit.
        if (limit)
            ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(!written, qPrintable(target));
        const QString shown = translatedWriteFailure(why);
        const QString head = QStringLiteral("无法写入 %1：").arg(target);
        QVERIFY2(shown.startsWith(head), qPrintable(shown));
        // No English word left in the reason.
        QVERIFY2(!shown.mid(head.size()).contains(QRegularExpression(QStringLiteral("[a-z]{3}"))),
                 qPrintable(shown));
    }
    // Every reason above had to come from a catalogue, because any of our own lookups left
    // untranslated would be listed here.
    QCOMPARE(m_missed.missed, QStringList());
}

void QtInChineseTest::windowTextsInChinese() {
    // Our own texts that are not the template's captions: the picture's menu, the
    // PNG dialog, what a screen reader hears of the picture.
    MainWindow window;
    auto* const panel = window.findChild<DrawingPanel*>(QStringLiteral("画板"));
    // Same ownership as with the context menu: the caller deletes the menu.
    const std::unique_ptr<QMenu> menu(panel->findChild<PictureSharing*>()->createMenu(&window));
    // The title comes first, then every action in order, separators included if any exist.
    QStringList texts{menu->title()};
    for (const QAction* action : menu->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"图片", "复制图片", "另存为PNG图片…", "另存为动画…"}));
    QCOMPARE(pngSaveSettings().title, QStringLiteral("另存为PNG图片"));
    QCOMPARE(pngSaveSettings().filterDescription, QStringLiteral("PNG图片（*.png）"));
    QCOMPARE(animationSaveSettings().title, QStringLiteral("另存为动画"));
    QCOMPARE(animationSaveSettings().filterDescription, QStringLiteral("GIF动画（*.gif）"));
    QCOMPARE(animationSaveSettings().moreTypes.constFirst().description,
             QStringLiteral("WebP动画（*.webp）"));
    // An empty suggestion gives the no-results wording. Passing the suggestion "a b" adds the
    // searched word in brackets after it.
    QCOMPARE(describePicture(SearchEngine::Google, PictureStyle::NoResults, QStringLiteral("q"), {}),
             QStringLiteral("谷歌 — 没有找到你搜索的：q"));
    QCOMPARE(describePicture(SearchEngine::Baidu, PictureStyle::DidYouMean, QStringLiteral("q"),
                             QStringLiteral("a b")),
             QStringLiteral("百度 — 你要找的是不是：a b（搜索词：q）"));
    QCOMPARE(m_missed.missed, QStringList());
}

void QtInChineseTest::failedPngSaveSaysWhyInChinese() {
    // A PNG save into a folder that nobody may write, as the picture's menu does it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Owner read and search only: the folder stays listable in the dialog but refuses new files.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Declared after dir, so it runs before dir is destroyed and gives back write permission
    // before the folder is removed.
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    MainWindow window;
    window.show();
    QString said;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        // Nested so the warning handler is waiting once the dialog's save leads to the failed
        // write.
        whenModal<QMessageBox>([&](QMessageBox* warning) {
            said = warning->text();
            warning->accept();
        });
        typeAndSave(dialog, dir.path(), QStringLiteral("picture"));
    });
    auto* const sharing = window.findChild<PictureSharing*>();
    const std::unique_ptr<QMenu> menu(sharing->createMenu(&window));
    // Index 1 is the second action, "另存为PNG图片…", going by the order checked in
    // windowTextsInChinese.
    menu->actions().at(1)->trigger();
    // The name typed was "picture". The expected path shows ".png" appended to it.
    QCOMPARE(said, QStringLiteral("无法写入 %1/picture.png：权限不足，此文件夹不可写").arg(dir.path()));
    QCOMPARE(m_missed.missed, QStringList());
}

void QtInChineseTest::fileDetailsInChinese() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile file(dir.filePath(QStringLiteral("joke.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(251514, 'b'));
    }
    QStringList details;
    QStringList cut;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(dir.path());
        auto* const view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        // QFileSystemModel fills its rows in the background, so this waits until the single file
        // appears.
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) == 1);
        const QModelIndex row = view->model()->index(0, 0, view->rootIndex());
        // Columns 1 to 3 are size, type and date modified, as the model orders them.
        for (int column = 1; column <= 3; ++column) {
            const QString text = row.siblingAtColumn(column).data().toString();
            details << text;
            // Shown whole in its column at the dialog's first size, all of it in view.
            const int room = view->header()->sectionSize(column) - view->fontMetrics().height();
            // A column whose right edge lies past the viewport's width is partly out of view.
            const int end = view->header()->sectionViewportPosition(column) +
                            view->header()->sectionSize(column);
            if (view->fontMetrics().horizontalAdvance(text) > room ||
                end > view->viewport()->width())
                cut << text;
        }
        // Rejecting makes askSavePath return, so the checks below run after the dialog has closed.
        dialog->reject();
    });
    askSavePath(nullptr, pictureSaveSettings());
    QCOMPARE(details.size(), 3);
    // The tests run under C.UTF-8, which would say "245.6 KiB" and "13 Dec 2026".
    QCOMPARE(details.at(0), QStringLiteral("245.6 kB"));
    QVERIFY2(!details.at(2).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
             qPrintable(details.at(2)));
    // The file was just written, so its date must begin with the current year as digits.
    QVERIFY2(details.at(2).startsWith(QString::number(QDate::currentDate().year())),
             qPrintable(details.at(2)));
    QCOMPARE(cut, QStringList());
}

void QtInChineseTest::commandLineFollowsTheLocale_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("lang");
    // The two programs differ in exit codes: quillfen uses 1 when the write fails and 2 for option
    // errors, while quillfen-serve uses 1 for both kinds of row.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Scripts read the English line; a Chinese desktop reads its own language. Option
    // errors are worded before the application object exists, Qt's own among them.
    const QString quillfen = QStringLiteral(QUILLFEN_BINARY);
    const QString serve = QStringLiteral(QUILLFEN_SERVE_BINARY);
    const QStringList unwritable{QStringLiteral("--output"), QStringLiteral("/nonexistent/x.png")};
    const QStringList badScale{QStringLiteral("-o"), QStringLiteral("x.png"),
                               QStringLiteral("--scale"), QStringLiteral("7")};
    const QStringList unknown{QStringLiteral("-o"), QStringLiteral("x.png"),
                              QStringLiteral("--bogus")};
    const QStringList noWorkers{QStringLiteral("--workers"), QStringLiteral("0")};
    const QStringList noListen{QStringLiteral("--listen")};
    QTest::newRow("write, C") << quillfen << unwritable << "C" << 1
                              << "quillfen: cannot write /nonexistent/x.png: no such folder\n";
    QTest::newRow("write, zh_CN") << quillfen << unwritable << "zh_CN.UTF-8" << 1
                                  << "quillfen: 无法写入 /nonexistent/x.png：文件夹不存在\n";
    QTest::newRow("scale, C") << quillfen << badScale << "C" << 2
                              << "quillfen: --scale takes a whole number from 1 to 4, not '7'\n";
    QTest::newRow("scale, zh_CN") << quillfen << badScale << "zh_CN.UTF-8" << 2
                                  << "quillfen: --scale 应为 1 到 4 之间的整数，而不是“7”\n";
    // This row sets LANG to C.UTF-8, not C, and still expects the English line.
    QTest::newRow("Qt's unknown option, C")
        << quillfen << unknown << "C.UTF-8" << 2 << "quillfen: Unknown option 'bogus'.\n";
    QTest::newRow("Qt's unknown option, zh_CN")
        << quillfen << unknown << "zh_CN.UTF-8" << 2 << "quillfen: 未知选项“bogus”。\n";
    QTest::newRow("service, C") << serve << noWorkers << "C" << 1
                                << "quillfen-serve: --workers takes a whole number from 1 to 256\n";
    QTest::newRow("service, zh_CN") << serve << noWorkers << "zh_CN.UTF-8" << 1
                                    << "quillfen-serve: --workers 应为 1 到 256 之间的整数\n";
    QTest::newRow("service, Qt's missing value, C")
        << serve << noListen << "C" << 1 << "quillfen-serve: Missing value after '--listen'.\n";
    QTest::newRow("service, Qt's missing value, zh_CN")
        << serve << noListen << "zh_CN.UTF-8" << 1 << "quillfen-serve: “--listen”后面缺少值。\n";
}

void QtInChineseTest::commandLineFollowsTheLocale() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, lang);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QTemporaryDir folder;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG when the language is chosen, so any left from the
    // test's own environment could override the row's setting.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), lang);
    process.setProcessEnvironment(environment);
    // Relative outputs such as "x.png" land in the temporary folder and are removed with it.
    process.setWorkingDirectory(folder.path());
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), exitCode);
    // The whole of stderr is compared, trailing newline included, so any extra line fails the row.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), said);
}

QTEST_MAIN(QtInChineseTest)
#include "tst_qtinchinese.moc"
