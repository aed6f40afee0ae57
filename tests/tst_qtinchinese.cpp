// Qt's own texts (file dialog, prompts, buttons, context menus) read in Chinese
// like the rest of the window, under any locale: the tests run under C.UTF-8.
#include "DialogDriver.h"
#include "app/StartProgram.h"
#include "ui/SaveConfirmation.h"

#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// A text as it reads on screen: "保存(&S)" reads "保存(S)"; the mnemonic goes.
QString shown(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\t.*$")));
}

// Qt's own save dialog, as the program shows it.
std::unique_ptr<QFileDialog> qtSaveDialog() {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("请选择图片保存位置"));
    dialog->setOptions(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    return dialog;
}

} // namespace

class QtInChineseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { configureApplication(*qApp); }
    void saveDialog_data();
    void saveDialog();
    void fileKinds();
    void overwritePrompt();
    void confirmationButtonAndTitleRoom();
    void editBoxContextMenu();
};

void QtInChineseTest::saveDialog_data() {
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
    QCOMPARE(shown(found), text);
}

void QtInChineseTest::fileKinds() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The dialog's type column, as its model fills it.
    QFileSystemModel model;
    QCOMPARE(model.type(model.index(dir.path())), QStringLiteral("文件夹"));
}

void QtInChineseTest::overwritePrompt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile existing(dir.filePath(QStringLiteral("old.jpg")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    const auto dialog = qtSaveDialog();
    QString question;
    QStringList answers;
    whenModal<QFileDialog>([&](QFileDialog* open) {
        whenModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            for (QAbstractButton* button : box->buttons())
                answers << shown(button->text());
            box->reject();
            open->reject();
        });
        typeAndSave(open, dir.path(), QStringLiteral("old.jpg"));
    });
    dialog->exec();
    QVERIFY2(question.contains(QStringLiteral("已存在")), qPrintable(question));
    answers.sort();
    QCOMPARE(answers, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
}

void QtInChineseTest::confirmationButtonAndTitleRoom() {
    QString ok;
    int width = 0;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        ok = box->button(QMessageBox::Ok)->text();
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
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << shown(action->text());
    QCOMPARE(entries, (QStringList{"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"}));
}

QTEST_MAIN(QtInChineseTest)
#include "tst_qtinchinese.moc"
