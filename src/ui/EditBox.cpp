#include "ui/EditBox.h"

#include "picture/TextCut.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace quillfen {

namespace {

// A caret or selection closer than this (weighed as below) to an edge with more text
// beyond moves the window.
constexpr qsizetype edgeMargin = 20;
// A window that typing or pasting made longer than this is cut back.
constexpr qsizetype longestWindow = 3 * EditBox::windowLength;
// How far a window's edge may move to fall between two graphemes.
constexpr qsizetype graphemeReach = 32;
// How far a word move may look beyond the caret.
constexpr qsizetype wordReach = 300;
// What the kept undo history may hold, in UTF-16 units: sixteen full boxes.
constexpr qsizetype historyUnits = 16 * EditBox::maximumLength;

// A place near `at` between two graphemes, looking `graphemeReach` units ahead or back.
// Inside a grapheme longer than that (32,000 accents on one letter, a run of joiners),
// which no box could ever show whole, the cut stays where it is, only never inside a
// surrogate pair.
qsizetype graphemeCut(const QString& text, qsizetype at, bool forward) {
    if (at <= 0 || at >= text.size())
        return std::clamp<qsizetype>(at, 0, text.size());
    const qsizetype from = std::max<qsizetype>(0, at - graphemeReach);
    const qsizetype to = std::min(text.size(), at + graphemeReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, to - from);
    finder.setPosition(at - from);
    if (finder.isAtBoundary())
        return at;
    const qsizetype found = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The piece's own ends are no boundaries unless they are the text's.
    if (found >= 0 && (found > 0 || from == 0) && (found < to - from || to == text.size()))
        return from + found;
    if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
        return forward ? at + 1 : at - 1;
    return at;
}

// What a unit counts for in a window's length: a control that draws nothing (an
// isolate, a joiner) costs Qt a search through every fallback font when laid out, yet
// fills no room in the box, so it counts four times.
qsizetype weightOf(char16_t unit) {
    return isInvisibleControl(unit) ? 4 : 1;
}

qsizetype weightOf(QStringView piece) {
    qsizetype weight = 0;
    for (const QChar unit : piece)
        weight += weightOf(unit.unicode());
    return weight;
}

// The window for a caret or selection [low, high]: windowLength around it, weighed
// as above, the part that the text lacks on one side given to the other.
std::pair<qsizetype, qsizetype> windowAround(const QString& text, qsizetype low,
                                             qsizetype high) {
    const auto grow = [&text](qsizetype from, int step, qsizetype weight) {
        qsizetype at = from;
        for (qsizetype taken = 0; taken < weight && (step < 0 ? at > 0 : at < text.size());) {
            taken += weightOf(text.at(step < 0 ? at - 1 : at).unicode());
            at += step;
        }
        return at;
    };
    const qsizetype half = EditBox::windowLength / 2;
    qsizetype start = grow(low, -1, half);
    qsizetype end = grow(high, 1, half);
    // Near one end of the text, the other side gets the rest.
    if (start == 0)
        end = grow(high, 1, 2 * half - weightOf(QStringView(text).sliced(0, low)));
    else if (end == text.size())
        start = grow(low, -1, 2 * half - weightOf(QStringView(text).sliced(high)));
    return {graphemeCut(text, start, false), graphemeCut(text, end, true)};
}

// Whether the caret or selection [low, high] (relative to the window) lies too near an
// edge of the window that has more text beyond it.
bool nearAnEdge(const QString& window, qsizetype low, qsizetype high, bool textBefore,
                bool textAfter) {
    return (textBefore && weightOf(QStringView(window).sliced(0, low)) < edgeMargin) ||
           (textAfter && weightOf(QStringView(window).sliced(high)) < edgeMargin);
}

bool matchesAny(const QKeyEvent* event, std::initializer_list<QKeySequence::StandardKey> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

EditBox::EditBox(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(int(maximumLength));
    connect(this, &QLineEdit::textChanged, this, [this] { scheduleFit(); });
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { scheduleFit(); });
    connect(this, &QLineEdit::selectionChanged, this, [this] { scheduleFit(); });
    // A new edit ends what could be redone, in Qt's history and so in ours.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!m_inOwnChange)
            m_redo.clear();
    });
}

QString EditBox::wholeText() const {
    if (m_before.isEmpty() && m_after.isEmpty())
        return text();
    return m_before + text() + m_after;
}

qsizetype EditBox::wholeLength() const {
    return m_before.size() + text().size() + m_after.size();
}

void EditBox::setWholeText(const QString& text) {
    const QString whole = text.left(maximumLength);
    m_undo.clear();
    m_redo.clear();
    m_inOwnChange = true;
    // Long texts go in already windowed: QLineEdit never lays them out whole.
    const auto [start, end] = whole.size() > longText
                                  ? windowAround(whole, whole.size(), whole.size())
                                  : std::pair<qsizetype, qsizetype>{0, whole.size()};
    {
        const QSignalBlocker quiet(this);
        setMaxLength(int(maximumLength)); // lays out the old window again, unchanged
    }
    m_before = whole.left(start);
    m_after = whole.mid(end);
    // One textChanged, with the whole text already in place for whoever reads it.
    setWindowText(whole.mid(start, end - start));
    {
        const QSignalBlocker quiet(this);
        setMaxLength(int(maximumLength - m_before.size() - m_after.size()));
        setCursorPosition(int(end - start));
    }
    m_inOwnChange = false;
}

qsizetype EditBox::wholeCursorPosition() const {
    return m_before.size() + cursorPosition();
}

qsizetype EditBox::wholeSelectionStart() const {
    return hasSelectedText() ? m_before.size() + selectionStart() : -1;
}

qsizetype EditBox::wholeSelectionLength() const {
    return hasSelectedText() ? selectionLength() : 0;
}

QString EditBox::wholeSelectedText() const {
    return selectedText();
}

qsizetype EditBox::wholeAnchor() const {
    if (!hasSelectedText())
        return wholeCursorPosition();
    const qsizetype start = wholeSelectionStart();
    return cursorPosition() == selectionStart() ? start + selectionLength() : start;
}

void EditBox::setWholeSelection(qsizetype anchor, qsizetype cursor) {
    const qsizetype length = wholeLength();
    anchor = std::clamp<qsizetype>(anchor, 0, length);
    cursor = std::clamp<qsizetype>(cursor, 0, length);
    const qsizetype start = m_before.size();
    const qsizetype end = start + text().size();
    const qsizetype low = std::min(anchor, cursor);
    const qsizetype high = std::max(anchor, cursor);
    const bool inside = low >= start && high <= end &&
                        !nearAnEdge(text(), low - start, high - start, start > 0, end < length);
    if (inside) {
        if (anchor == cursor)
            setCursorPosition(int(cursor - start));
        else
            setSelection(int(anchor - start), int(cursor - anchor));
        return;
    }
    const QString whole = wholeText();
    const auto [from, to] = windowAround(whole, low, high);
    keepQtHistory();
    showWindow(whole, from, to, anchor, cursor, false);
}

void EditBox::selectWhole() {
    const qsizetype length = wholeLength();
    setWholeSelection(0, length);
}

EditBox::State EditBox::state() const {
    return State{m_before, text(), m_after, wholeAnchor(), wholeCursorPosition()};
}

void EditBox::restore(const State& state) {
    m_inOwnChange = true;
    {
        const QSignalBlocker quiet(this);
        setMaxLength(int(maximumLength));
    }
    m_before = state.before;
    m_after = state.after;
    setWindowText(state.window);
    {
        const QSignalBlocker quiet(this);
        setMaxLength(int(maximumLength - m_before.size() - m_after.size()));
        const qsizetype start = m_before.size();
        if (state.anchor == state.cursor)
            setCursorPosition(int(state.cursor - start));
        else
            setSelection(int(state.anchor - start), int(state.cursor - state.anchor));
    }
    m_inOwnChange = false;
    fitWindow();
}

void EditBox::setWindowText(const QString& window) {
    // The whole text changes: say so even when the window's part of it does not.
    const bool same = window == text();
    setText(window);
    if (same)
        emit textChanged(window);
}

void EditBox::showWindow(const QString& whole, qsizetype start, qsizetype end, qsizetype anchor,
                         qsizetype cursor, bool caretStays) {
    m_inOwnChange = true;
    {
        // The whole text stays the same: nobody is told.
        const QSignalBlocker quiet(this);
        const int caretX = cursorRect().x();
        // setMaxLength sets the text again, cut to the limit: lift it first.
        setMaxLength(int(maximumLength));
        if (!caretStays && isVisible()) {
            // Qt keeps its horizontal scroll across a new text and scrolls only as far as
            // the caret needs, and not at all while the old scroll lies past the new
            // text's end (Qt 6.4, QLineEdit::paintEvent): a jump (Home, End) would leave
            // the caret out of sight. An empty text laid out once off screen resets it, so
            // the jump shows what a box holding the whole text shows.
            setText(QString());
            QPixmap scratch(size());
            render(&scratch);
        }
        m_before = whole.left(start);
        m_after = whole.mid(end);
        setText(whole.mid(start, end - start));
        setMaxLength(int(maximumLength - m_before.size() - m_after.size()));
        if (caretStays && isVisible())
            scrollCaretTo(int(cursor - start), caretX);
        if (anchor == cursor)
            setCursorPosition(int(cursor - start));
        else
            setSelection(int(anchor - start), int(cursor - anchor));
    }
    m_inOwnChange = false;
}

void EditBox::scrollCaretTo(int position, int x) {
    // QLineEdit keeps its horizontal scroll to itself (Qt 6.4: QLineEditPrivate::hscroll,
    // set in paintEvent only) and only ever scrolls just enough to show the caret. To keep
    // the text where it stood, paint once with the caret at the start (no scroll), then
    // once with the caret where the wanted scroll puts the right edge.
    setCursorPosition(0);
    repaint();
    setCursorPosition(position);
    const int scroll = cursorRect().x() - x;
    if (scroll <= 0)
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect line = style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                           .marginsRemoved(textMargins())
                           .adjusted(2, 0, -2, 0); // QLineEditPrivate::horizontalMargin
    setCursorPosition(cursorPositionAt(QPoint(line.right() + scroll, line.center().y())));
    repaint();
}

void EditBox::fitWindow() {
    if (m_composing || m_mouseDown || m_inOwnChange)
        return;
    const qsizetype length = wholeLength();
    const bool windowed = !m_before.isEmpty() || !m_after.isEmpty();
    if (!windowed && length <= longText)
        return;
    const qsizetype start = m_before.size();
    const qsizetype end = start + text().size();
    const qsizetype cursor = wholeCursorPosition();
    const qsizetype anchor = wholeAnchor();
    const qsizetype low = std::min(anchor, cursor);
    const qsizetype high = std::max(anchor, cursor);
    const bool move = windowed != (length > longText) ||
                      end - start > std::max(longestWindow, high - low + windowLength) ||
                      nearAnEdge(text(), low - start, high - start, start > 0, end < length);
    if (!move)
        return;
    const QString whole = wholeText();
    const auto [from, to] = length > longText ? windowAround(whole, low, high)
                                              : std::pair<qsizetype, qsizetype>{0, length};
    if (from == start && to == end)
        return;
    keepQtHistory();
    showWindow(whole, from, to, anchor, cursor, true);
}

void EditBox::scheduleFit() {
    if (m_fitScheduled || m_inOwnChange)
        return;
    m_fitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fitScheduled = false;
        fitWindow();
    });
}

void EditBox::widenWindow(qsizetype reach) {
    const qsizetype length = wholeLength();
    const qsizetype start = m_before.size();
    const qsizetype end = start + text().size();
    const qsizetype cursor = wholeCursorPosition();
    const QString whole = wholeText();
    const qsizetype from = graphemeCut(whole, std::min(start, cursor - reach), false);
    const qsizetype to = graphemeCut(whole, std::max(end, std::min(length, cursor + reach)), true);
    if (from == start && to == end)
        return;
    const qsizetype anchor = wholeAnchor();
    keepQtHistory();
    showWindow(whole, from, to, anchor, cursor, true);
}

void EditBox::keepQtHistory() {
    if (!isUndoAvailable() && !isRedoAvailable())
        return;
    m_inOwnChange = true;
    const QSignalBlocker quiet(this);
    // Walk Qt's history to its newest state and back to its oldest, noting each
    // state: Qt's own grouping of edits into undo steps is kept as it was.
    QList<State> later;
    while (isRedoAvailable()) {
        redo();
        later.append(state());
    }
    QList<State> earlier;
    while (isUndoAvailable()) {
        undo();
        earlier.prepend(state());
    }
    earlier.resize(earlier.size() - later.size());
    m_undo += earlier;
    for (auto it = later.crbegin(); it != later.crend(); ++it)
        m_redo.append(*it);
    trimHistory();
    m_inOwnChange = false;
}

void EditBox::trimHistory() {
    // States of one window share the text around it: count that once.
    const auto units = [](const QList<State>& states) {
        qsizetype sum = 0;
        for (qsizetype i = 0; i < states.size(); ++i) {
            sum += states[i].window.size();
            if (i == 0 || states[i].before.constData() != states[i - 1].before.constData() ||
                states[i].after.constData() != states[i - 1].after.constData())
                sum += states[i].before.size() + states[i].after.size();
        }
        return sum;
    };
    for (QList<State>* states : {&m_undo, &m_redo})
        while (!states->isEmpty() && units(*states) > historyUnits)
            states->removeFirst();
}

bool EditBox::isWholeUndoAvailable() const {
    return isUndoAvailable() || !m_undo.isEmpty();
}

bool EditBox::isWholeRedoAvailable() const {
    return isRedoAvailable() || !m_redo.isEmpty();
}

void EditBox::undoWhole() {
    stepThroughHistory(true);
}

void EditBox::redoWhole() {
    stepThroughHistory(false);
}

void EditBox::stepThroughHistory(bool back) {
    // Within the window Qt's own history goes first; beyond it, the states kept here.
    if (back ? isUndoAvailable() : isRedoAvailable()) {
        m_inOwnChange = true;
        if (back)
            undo();
        else
            redo();
        m_inOwnChange = false;
        fitWindow();
        return;
    }
    QList<State>& from = back ? m_undo : m_redo;
    if (from.isEmpty())
        return;
    const State now = state();
    keepQtHistory();
    (back ? m_redo : m_undo).append(now);
    restore(from.takeLast());
}

void EditBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        if (!isReadOnly()) {
            if (event->matches(QKeySequence::Undo))
                undoWhole();
            else
                redoWhole();
        }
        event->accept();
        return;
    }
    const bool windowed = !m_before.isEmpty() || !m_after.isEmpty();
    if (windowed) {
        const qsizetype length = wholeLength();
        const auto is = [event](std::initializer_list<QKeySequence::StandardKey> keys) {
            return matchesAny(event, keys);
        };
        if (is({QKeySequence::SelectAll})) {
            selectWhole();
        } else if (is({QKeySequence::MoveToStartOfLine, QKeySequence::MoveToStartOfBlock,
                       QKeySequence::MoveToStartOfDocument})) {
            setWholeSelection(0, 0);
        } else if (is({QKeySequence::MoveToEndOfLine, QKeySequence::MoveToEndOfBlock,
                       QKeySequence::MoveToEndOfDocument})) {
            setWholeSelection(length, length);
        } else if (is({QKeySequence::SelectStartOfLine, QKeySequence::SelectStartOfBlock,
                       QKeySequence::SelectStartOfDocument})) {
            setWholeSelection(wholeAnchor(), 0);
        } else if (is({QKeySequence::SelectEndOfLine, QKeySequence::SelectEndOfBlock,
                       QKeySequence::SelectEndOfDocument})) {
            setWholeSelection(wholeAnchor(), length);
        } else if (is({QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine})) {
            // Qt cuts to the end of its own text, or all of it: here only the window.
            if (!isReadOnly()) {
                setWholeSelection(is({QKeySequence::DeleteCompleteLine}) ? 0 : wholeCursorPosition(),
                                  length);
                cut();
            }
        } else {
            if (is({QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
                    QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
                    QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord}))
                widenWindow(wordReach);
            QLineEdit::keyPressEvent(event);
            fitWindow();
            return;
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    fitWindow();
}

void EditBox::inputMethodEvent(QInputMethodEvent* event) {
    QLineEdit::inputMethodEvent(event);
    // The window stays put while a word is being composed.
    m_composing = !event->preeditString().isEmpty();
    fitWindow();
}

void EditBox::mousePressEvent(QMouseEvent* event) {
    // Not while a selection is being dragged: a new window would end the drag.
    m_mouseDown = true;
    QLineEdit::mousePressEvent(event);
}

void EditBox::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    m_mouseDown = false;
    fitWindow();
}

void EditBox::focusInEvent(QFocusEvent* event) {
    m_mouseDown = false;
    QLineEdit::focusInEvent(event);
    // Tab selects the whole text, not the window that Qt knows of.
    const bool byKeyboard = event->reason() == Qt::TabFocusReason ||
                            event->reason() == Qt::BacktabFocusReason ||
                            event->reason() == Qt::ShortcutFocusReason;
    if (byKeyboard && (!m_before.isEmpty() || !m_after.isEmpty()) && hasSelectedText() &&
        selectionLength() == text().size())
        selectWhole();
}

void EditBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* const menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Undo, redo and select-all reach beyond the window; cut, copy, paste and delete
    // work on the selection, which the window always holds.
    // Qt 6.4 names these entries only by their text, which ends in the shortcut.
    const auto shortcutOf = [](const QAction* action) {
        return QKeySequence(action->text().section(QLatin1Char('\t'), 1), QKeySequence::NativeText);
    };
    for (QAction* const action : menu->actions()) {
        const QKeySequence shortcut = shortcutOf(action);
        std::function<void()> whole;
        if (shortcut.isEmpty()) {
            continue;
        } else if (QKeySequence::keyBindings(QKeySequence::Undo).contains(shortcut)) {
            action->setObjectName(QStringLiteral("edit-undo"));
            action->setEnabled(!isReadOnly() && isWholeUndoAvailable());
            whole = [this] { undoWhole(); };
        } else if (QKeySequence::keyBindings(QKeySequence::Redo).contains(shortcut)) {
            action->setObjectName(QStringLiteral("edit-redo"));
            action->setEnabled(!isReadOnly() && isWholeRedoAvailable());
            whole = [this] { redoWhole(); };
        } else if (QKeySequence::keyBindings(QKeySequence::SelectAll).contains(shortcut)) {
            action->setObjectName(QStringLiteral("select-all"));
            action->setEnabled(wholeLength() > 0 && wholeSelectionLength() != wholeLength());
            whole = [this] { selectWhole(); };
        }
        if (whole) {
            QObject::disconnect(action, nullptr, this, nullptr);
            connect(action, &QAction::triggered, this, whole);
        }
    }
    menu->popup(event->globalPos());
}

void EditBox::dropEvent(QDropEvent* event) {
    QLineEdit::dropEvent(event);
    fitWindow();
}

QString wholeText(const QLineEdit* edit) {
    if (const auto* box = dynamic_cast<const EditBox*>(edit))
        return box->wholeText();
    return edit->text();
}

} // namespace quillfen
