#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace quillfen {

// The window's save-dialog control: it holds the dialog's settings and the last
// confirmed path, and shows a dialog only when opened.
class CommonDialog : public QObject {
    Q_OBJECT

public:
    explicit CommonDialog(QWidget* owner);

    // Shows the save dialog, modal over the owner, and returns when it closes.
    // True only when a file name was confirmed; fileName() then holds its full path.
    // Cancelled or closed: false, and fileName() is unchanged.
    bool open();

    QString title() const { return m_title; }
    QString filterDescription() const { return m_filterDescription; }
    QString filterPattern() const { return m_filterPattern; }
    QString defaultSuffix() const { return m_defaultSuffix; }

    // Empty at start; after a confirmed dialog, the full path that was chosen.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& path) { m_fileName = path; }

private:
    QWidget* const m_owner;
    const QString m_title = QStringLiteral("请选择图片保存位置");
    const QString m_filterDescription = QStringLiteral("JPG图片（*.jpg）");
    const QString m_filterPattern = QStringLiteral("*.jpg");
    const QString m_defaultSuffix = QStringLiteral("jpg");
    QString m_fileName;
};

} // namespace quillfen
