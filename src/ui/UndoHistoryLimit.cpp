#include "ui/UndoHistoryLimit.h"

#include <QEvent>
#include <QLineEdit>
#include <algorithm>

namespace quillfen {

UndoHistoryLimit::UndoHistoryLimit(QLineEdit* edit, qsizetype limit)
    : QObject(edit), m_edit(edit), m_limit(limit), m_text(edit->text()) {
    connect(m_edit, &QLineEdit::textChanged, this, &UndoHistoryLimit::onTextChanged);
    m_edit->installEventFilter(this);
}

void UndoHistoryLimit::onTextChanged(const QString& text) {
    // Qt keeps one step for every character removed and every one inserted: the
    // stretch between what the old and new texts share at either end.
    const qsizetype shorter = std::min(m_text.size(), text.size());
    qsizetype head = 0;
    while (head < shorter && m_text.at(head) == text.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           m_text.at(m_text.size() - 1 - tail) == text.at(text.size() - 1 - tail))
        ++tail;
    // One more for the selection and separator steps that come with an edit.
    m_recorded += (m_text.size() - head - tail) + (text.size() - head - tail) + 1;
    m_text = text;
}

bool UndoHistoryLimit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && m_recorded >= m_limit) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::ShortcutOverride:
            // Between edits, never inside one: setText while the box is still
            // reporting a change would re-enter it.
            dropHistory();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void UndoHistoryLimit::dropHistory() {
    const int cursor = m_edit->cursorPosition();
    const int selectionStart = m_edit->selectionStart();
    const int selectionLength = m_edit->selectionLength();
    // Setting the same text clears the history and reports no change.
    m_edit->setText(m_edit->text());
    if (selectionLength > 0 && cursor == selectionStart)
        m_edit->setSelection(selectionStart + selectionLength, -selectionLength);
    else if (selectionLength > 0)
        m_edit->setSelection(selectionStart, selectionLength);
    else
        m_edit->setCursorPosition(cursor);
    m_recorded = 0;
}

} // namespace quillfen
