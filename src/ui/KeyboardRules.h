#pragma once

#include <QList>
#include <QObject>

class QRadioButton;
class QWidget;

namespace quillfen {

// The window's own keys, looked at before the focused control sees them: Tab and
// Shift+Tab walk a fixed order that includes unchecked radio buttons (Qt's focus
// chain skips the unchecked button of an auto-exclusive pair), the arrow keys on a
// radio button choose the other button of its box, Esc closes the window, and the
// Menu key or Shift+F10 opens the focused control's context menu.
class KeyboardRules : public QObject {
    Q_OBJECT

public:
    struct RadioPair {
        QRadioButton* first;
        QRadioButton* second;
    };

    KeyboardRules(QWidget* window, QList<QWidget*> tabOrder, QList<RadioPair> radioPairs);

    // Watches the window and every widget inside it at the time of the call.
    void watch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveFocus(bool forward);
    bool chooseOtherRadio(QRadioButton* focused);
    void openContextMenu(QWidget* focused);

    QWidget* const m_window;
    const QList<QWidget*> m_tabOrder;
    const QList<RadioPair> m_radioPairs;
};

} // namespace quillfen
