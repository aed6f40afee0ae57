#include "output/CommonDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace quillfen {

namespace {

// Qt's own save dialog accepts a path into a folder that does not exist; ours
// refuses it and stays open, as the platform's save dialogs do.
class SaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.constFirst());
            if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                // Qt's own wording, so a translated Qt speaks the user's language.
                QMessageBox::warning(
                    this, windowTitle(),
                    QCoreApplication::translate(
                        "QFileDialog",
                        "%1\nDirectory not found.\nPlease verify the correct directory name "
                        "was given.")
                        .arg(QDir::toNativeSeparators(chosen.absolutePath())));
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

CommonDialog::CommonDialog(QWidget* owner) : QObject(owner), m_owner(owner) {
    setObjectName(QStringLiteral("通用对话框1"));
}

bool CommonDialog::open() {
    SaveFileDialog dialog(m_owner, m_title);
    dialog.setObjectName(objectName());
    // Qt's own dialog, so it looks and behaves the same on every desktop. Qt reads a
    // filter's patterns only from ASCII brackets, so the pattern goes there too and
    // is hidden, leaving the entry shown exactly as its description.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(m_filterDescription + QStringLiteral(" (") + m_filterPattern +
                         QLatin1Char(')'));
    dialog.setDefaultSuffix(m_defaultSuffix);
    if (!m_fileName.isEmpty()) {
        const QFileInfo previous(m_fileName);
        dialog.setDirectory(previous.absolutePath());
        dialog.selectFile(previous.fileName());
    }

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen.constFirst();
    return true;
}

} // namespace quillfen
