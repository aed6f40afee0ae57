#pragma once

// Drives Qt's modal dialogs from inside their own event loops, as a person would.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace quillfen::testing {

// Acts once on the first modal widget of type T that becomes active. Arm it before
// open(): the action then runs inside the dialog's own event loop.
template <typename T> inline void whenModal(std::function<void(T*)> act) {
    auto* const poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* const widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            poll->stop();
            act(widget);
        }
    });
    poll->start();
}

inline QAbstractButton* buttonOf(QWidget* dialog, QDialogButtonBox::ButtonRole role) {
    for (auto* const box : dialog->findChildren<QDialogButtonBox*>())
        for (auto* const button : box->buttons())
            if (box->buttonRole(button) == role)
                return button;
    return nullptr;
}

// QTest::keyClicks knows only ASCII, so each character goes in as a key event
// that carries its text, as an input method would deliver it.
inline void typeText(QLineEdit* edit, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(edit, &release);
    }
}

inline void typeAndSave(QFileDialog* dialog, const QString& folder, const QString& typed) {
    dialog->setDirectory(folder);
    auto* const edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    // The dialog keeps its list's selection in step with typed names only while the
    // name box has the focus, as it has for a user typing.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    edit->clear();
    typeText(edit, typed);
    // A mouse click on the button would first close the completer's list of names.
    if (auto* const popup = QApplication::activePopupWidget())
        popup->close();
    buttonOf(dialog, QDialogButtonBox::AcceptRole)->click();
}

// Every confirmation that appears while it watches: its text and title, answered OK.
class ConfirmationWatch {
public:
    ConfirmationWatch() {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->windowTitle() == QStringLiteral("恭喜你！")) {
                seen << box->text();
                iconless = box->icon() == QMessageBox::NoIcon;
                onlyOk = box->standardButtons() == QMessageBox::Ok;
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_poll.start();
    }

    QStringList seen;
    bool iconless = false;
    bool onlyOk = false;

private:
    QTimer m_poll;
};

} // namespace quillfen::testing
