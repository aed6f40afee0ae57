/*
 * Filters key presses on the window and its children before the focused widget sees them. Tab and
 * Shift+Tab walk m_tabOrder, skipping hidden or disabled widgets; Esc closes the window; Menu or
 * Shift+F10 sends a keyboard context-menu event to the focused widget; a plain arrow on a paired
 * radio button clicks its partner. A handled key returns true, and any other falls through.
 * Widgets created after watch() are not filtered.
 */
#include "ui/KeyboardRules.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>

namespace quillfen {

KeyboardRules::KeyboardRules(QWidget* window, QList<QWidget*> tabOrder, QList<RadioPair> radioPairs)
    : QObject(window), m_window(window), m_tabOrder(std::move(tabOrder)),
      m_radioPairs(std::move(radioPairs)) {}

void KeyboardRules::watch() {
    // The window itself is filtered too, so keys sent to it directly are handled.
    m_window->installEventFilter(this);
    for (QWidget* child : m_window->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool KeyboardRules::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag comes with arrow keys on some keyboards; it is not a held key.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;

    switch (key->key()) {
    case Qt::Key_Tab:
        if (modifiers == Qt::NoModifier) {
            moveFocus(true);
            return true;
        }
        if (modifiers == Qt::ShiftModifier) {
            moveFocus(false);
            return true;
        }
        break;
    case Qt::Key_Backtab: // X11 reports Shift+Tab as Backtab
        if (modifiers == Qt::ShiftModifier || modifiers == Qt::NoModifier) {
            moveFocus(false);
            return true;
        }
        break;
    case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier) {
            m_window->close();
            return true;
        }
        break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // Menu counts only with no modifiers and F10 only with Shift, so a plain F10 falls
        // through.
        if (key->key() == Qt::Key_Menu ? modifiers == Qt::NoModifier
                                       : modifiers == Qt::ShiftModifier) {
            // With no focused widget, the key is not consumed.
            if (QWidget* focused = m_window->focusWidget()) {
                openContextMenu(focused);
                return true;
            }
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (modifiers == Qt::NoModifier) {
            // A radio button in no pair gets false back, so it handles the arrow itself.
            if (auto* radio = qobject_cast<QRadioButton*>(watched))
                return chooseOtherRadio(radio);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardRules::moveFocus(bool forward) {
    const qsizetype count = m_tabOrder.size();
    qsizetype current = m_tabOrder.indexOf(m_window->focusWidget());
    // Focus outside the order starts the walk at an end. Forward with 10 entries starts at 9, so
    // step 1 reaches index 0.
    if (current < 0)
        current = forward ? count - 1 : 0;

    // The loop takes at most count steps and does nothing on an empty order. If no widget is
    // visible and enabled, the focus stays where it was.
    for (qsizetype step = 1; step <= count; ++step) {
        // The second modulo keeps the index non-negative. Going back from 0 gives (-1 % 10 + 10) %
        // 10 = 9.
        const qsizetype index = ((current + (forward ? step : -step)) % count + count) % count;
        QWidget* candidate = m_tabOrder.at(index);
        if (candidate->isVisibleTo(m_window) && candidate->isEnabled()) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void KeyboardRules::openContextMenu(QWidget* focused) {
    // Where the caret is, as Qt itself places a keyboard menu, else the middle.
    const QRect caret = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // A widget that reports no caret rectangle gets its menu at its centre.
    const QPoint at = caret.isValid() ? caret.center() : focused->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
    QApplication::sendEvent(focused, &menu);
}

bool KeyboardRules::chooseOtherRadio(QRadioButton* focused) {
    for (const RadioPair& pair : m_radioPairs) {
        QRadioButton* other = nullptr;
        if (pair.first == focused)
            other = pair.second;
        else if (pair.second == focused)
            other = pair.first;
        if (!other)
            continue;
        // With two buttons in each box every arrow key reaches the other one.
        // click() checks it, unchecks its partner and raises clicked, in that order.
        other->click();
        other->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

} // namespace quillfen
