// The edit boxes' undo history is dropped once the edits it holds reach the limit,
// between two inputs, leaving text, cursor and selection alone.
#include "ui/UndoHistoryLimit.h"

#include <QLineEdit>
#include <QTest>

using namespace quillfen;

class UndoHistoryLimitTest : public QObject {
    Q_OBJECT

private slots:
    void dropsHistoryBeforeTheNextInput();
    void keepsCursorAndSelection_data();
    void keepsCursorAndSelection();
};

void UndoHistoryLimitTest::dropsHistoryBeforeTheNextInput() {
    QLineEdit edit;
    auto* limit = new UndoHistoryLimit(&edit, 20);
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    QVERIFY(edit.isUndoAvailable());
    edit.insert(QString(30, QLatin1Char('w')));
    QVERIFY(limit->recorded() >= 20);
    QVERIFY(edit.isUndoAvailable()); // not inside the edit that crossed the limit

    QTest::keyClick(&edit, Qt::Key_Home);
    QVERIFY(!edit.isUndoAvailable());
    QCOMPARE(limit->recorded(), 0);
    QCOMPARE(edit.text(), QStringLiteral("abc") + QString(30, QLatin1Char('w')));
    QCOMPARE(edit.cursorPosition(), 0);

    // Edits after the drop are recorded and undone as before.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit.text(), QStringLiteral("abc") + QString(30, QLatin1Char('w')));

    // Below the limit nothing is dropped.
    QLineEdit small;
    new UndoHistoryLimit(&small, 40);
    QTest::keyClicks(&small, QStringLiteral("abcdefghi"));
    QTest::keyClick(&small, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClicks(&small, QStringLiteral("Z"));
    QTest::keyClick(&small, Qt::Key_Home);
    QVERIFY(small.isUndoAvailable());
}

void UndoHistoryLimitTest::keepsCursorAndSelection_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("cursor only") << 4 << 4;
    QTest::newRow("selected rightwards") << 2 << 7;
    QTest::newRow("selected leftwards") << 7 << 2;
}

void UndoHistoryLimitTest::keepsCursorAndSelection() {
    QFETCH(int, from);
    QFETCH(int, to);
    QLineEdit edit;
    new UndoHistoryLimit(&edit, 5);
    edit.insert(QStringLiteral("0123456789"));
    edit.setCursorPosition(from);
    edit.cursorForward(true, to - from);
    const QString selected = edit.selectedText();

    // A key the box ignores: the history goes, nothing else changes.
    QTest::keyClick(&edit, Qt::Key_Shift);
    QVERIFY(!edit.isUndoAvailable());
    QCOMPARE(edit.cursorPosition(), to);
    QCOMPARE(edit.selectedText(), selected);
    QCOMPARE(edit.selectionStart(), from == to ? -1 : std::min(from, to));
}

QTEST_MAIN(UndoHistoryLimitTest)
#include "tst_undohistorylimit.moc"
