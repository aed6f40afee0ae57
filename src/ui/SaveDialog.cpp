#include "ui/SaveDialog.h"

#include "output/FileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <dirent.h>

namespace quillfen {

namespace {

// Whether another entry of the folder shows under the same name: one whose bytes
// are not UTF-8 is listed with U+FFFD in their place, and saving under the listed
// name would write a different file from the one the user saw.
bool nameIsAmbiguous(const QFileInfo& chosen) {
    if (!chosen.fileName().contains(QChar::ReplacementCharacter))
        return false;
    const QByteArray wanted = QFile::encodeName(chosen.fileName());
    DIR* folder = ::opendir(QFile::encodeName(chosen.absolutePath()).constData());
    if (!folder)
        return false;
    bool ambiguous = false;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != wanted && QFile::decodeName(name) == chosen.fileName())
            ambiguous = true;
    }
    ::closedir(folder);
    return ambiguous;
}

// Qt's own save dialog accepts a path into a folder that does not exist; ours
// refuses it and stays open, as the platform's save dialogs do. It also refuses
// a name it could not pass on exactly.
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
                refuse(QCoreApplication::translate(
                           "QFileDialog",
                           "%1\nDirectory not found.\nPlease verify the correct directory name "
                           "was given.")
                           .arg(QDir::toNativeSeparators(chosen.absolutePath())));
                return;
            }
            if (!isRepresentableFileName(chosen.absoluteFilePath()) || nameIsAmbiguous(chosen)) {
                refuse(QStringLiteral("%1\nThis name cannot be passed on exactly to the file "
                                      "system. Please choose another name.")
                           .arg(QDir::toNativeSeparators(chosen.absoluteFilePath())));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    void refuse(const QString& why) { QMessageBox::warning(this, windowTitle(), why); }
};

} // namespace

SaveDialogSettings pictureSaveSettings() {
    return {QStringLiteral("通用对话框1"), QStringLiteral("请选择图片保存位置"),
            QStringLiteral("JPG图片（*.jpg）"), QStringLiteral("*.jpg"), QStringLiteral("jpg")};
}

SaveDialogSettings pngSaveSettings() {
    return {QStringLiteral("pngSaveDialog"), QStringLiteral("另存为PNG图片"),
            QStringLiteral("PNG图片（*.png）"), QStringLiteral("*.png"), QStringLiteral("png")};
}

std::optional<QString> askSavePath(QWidget* owner, const SaveDialogSettings& settings,
                                   const QString& proposed) {
    SaveFileDialog dialog(owner, settings.title);
    dialog.setObjectName(settings.objectName);
    // Qt's own dialog, so it looks and behaves the same on every desktop. Qt reads a
    // filter's patterns only from ASCII brackets, so the pattern goes there too and
    // is hidden, leaving the entry shown exactly as its description.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(settings.filterDescription + QStringLiteral(" (") +
                         settings.filterPattern + QLatin1Char(')'));
    dialog.setDefaultSuffix(settings.defaultSuffix);
    if (!proposed.isEmpty()) {
        const QFileInfo previous(proposed);
        dialog.setDirectory(previous.absolutePath());
        dialog.selectFile(previous.fileName());
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace quillfen
