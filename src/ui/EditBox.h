#pragma once

#include <QLineEdit>
#include <QList>
#include <QString>

namespace quillfen {

// A one-line edit box that stays quick with any text up to its 32,767 characters.
//
// Qt 6.4's QLineEdit shapes everything it holds again on every edit (the relayout in
// QWidgetLineControl::finishChange) and on every paint, caret blinks included
// (QFontMetrics::boundingRect of the whole text in paintEvent, then every glyph sent
// to the raster engine): a keystroke in 32,000 isolates or accents costs hundreds of
// times a short one. So once the text is long, the QLineEdit underneath holds only a
// window of it around the caret (and always the whole selection); the rest is kept
// aside here. The window moves along as the caret nears its edges. Home, End,
// select-all, undo and redo, the context menu, Tab's select-all and the accessible
// text work on the whole text; a short text is left to QLineEdit alone.
//
// No Q_OBJECT on purpose: the class stays a "QLineEdit" to the meta-object system, so
// styles, the accessibility bridge and style sheets treat it as one. Read the whole
// text with wholeText() (QLineEdit::text() is only the window) and set it with
// setWholeText(); textChanged still reports every change of the whole text (the
// window's moves are silent), with only the window as its argument.
class EditBox : public QLineEdit {
public:
    // What QLineEdit accepts at most, here for the whole text.
    static constexpr qsizetype maximumLength = 32767;
    // Texts up to this length are held whole; beyond it, a window of windowLength
    // units is.
    static constexpr qsizetype longText = 200;
    static constexpr qsizetype windowLength = 100;

    explicit EditBox(QWidget* parent = nullptr);

    QString wholeText() const;
    qsizetype wholeLength() const;
    // Replaces the whole text as QLineEdit::setText does: caret at the end, nothing
    // selected, undo history dropped.
    void setWholeText(const QString& text);

    // Caret and selection in whole-text positions.
    qsizetype wholeCursorPosition() const;
    qsizetype wholeSelectionStart() const; // -1 when nothing is selected
    qsizetype wholeSelectionLength() const;
    QString wholeSelectedText() const;
    // Places the caret at `cursor`, selecting from `anchor` when they differ.
    void setWholeSelection(qsizetype anchor, qsizetype cursor);
    void selectWhole();

    void undoWhole();
    void redoWhole();
    bool isWholeUndoAvailable() const;
    bool isWholeRedoAvailable() const;

    // Where the window starts in the whole text (0 while the text is held whole).
    qsizetype windowStart() const { return m_before.size(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct State {
        QString before, window, after;
        qsizetype anchor = 0, cursor = 0;
    };

    State state() const;
    void restore(const State& state);
    qsizetype wholeAnchor() const;
    // Moves the window, if the caret or the selection came near its edges or it grew
    // too long, keeping the whole text, caret and selection.
    void fitWindow();
    void scheduleFit();
    // Replaces the window's text, reporting a change of the whole text.
    void setWindowText(const QString& window);
    // Shows [start, end) of the whole text with the caret and anchor given, silently;
    // where the caret stays, the text stays where it was in the box.
    void showWindow(const QString& whole, qsizetype start, qsizetype end, qsizetype anchor,
                    qsizetype cursor, bool caretStays);
    // Scrolls the box so that the caret at `position` of the window shows at x.
    void scrollCaretTo(int position, int x);
    // Makes sure the window reaches `reach` units beyond the caret on both sides, so
    // that a word move finds its boundary.
    void widenWindow(qsizetype reach);
    // Qt's own history goes with every window move: it is kept here as whole states.
    void keepQtHistory();
    // One step of undo (back) or redo.
    void stepThroughHistory(bool back);
    void trimHistory();

    QString m_before;
    QString m_after;
    QList<State> m_undo;
    QList<State> m_redo;
    bool m_composing = false;
    bool m_mouseDown = false;
    bool m_fitScheduled = false;
    bool m_inOwnChange = false;
};

// The whole text of an edit box, also of one that is no EditBox.
QString wholeText(const QLineEdit* edit);

} // namespace quillfen
