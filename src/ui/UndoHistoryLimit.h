#pragma once

#include <QObject>
#include <QString>

class QEvent;
class QLineEdit;

namespace quillfen {

// Keeps an edit box's undo history from growing without end. Qt records every
// character an edit inserts or removes and never drops any, so pasting and deleting
// texts of 32,767 characters again and again would grow memory with every edit (the
// system's own edit box keeps a single level of undo). Once the edits since the last
// reset add up to the limit, the history is dropped just before the next input
// reaches the box; text, cursor and selection stay as they were.
class UndoHistoryLimit : public QObject {
    Q_OBJECT

public:
    // Characters inserted or removed that the history may hold: two full boxes.
    static constexpr qsizetype defaultLimit = 2 * 32767;

    explicit UndoHistoryLimit(QLineEdit* edit, qsizetype limit = defaultLimit);

    // Characters inserted or removed since the history was last dropped, counted
    // generously: what the history may hold.
    qsizetype recorded() const { return m_recorded; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged(const QString& text);
    void dropHistory();

    QLineEdit* const m_edit;
    const qsizetype m_limit;
    QString m_text;
    qsizetype m_recorded = 0;
};

} // namespace quillfen
