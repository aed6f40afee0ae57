#include "ui/SaveDialog.h"

#include "output/FileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLayout>
#include <QLocale>
#include <QTreeView>
#include <algorithm>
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
    SaveFileDialog(QWidget* owner, const SaveDialogSettings& settings)
        : QFileDialog(owner, settings.title), m_settings(settings) {}

protected:
    void accept() override {
        // Qt keeps one default suffix whichever file type is chosen; ours follows it.
        // Qt 6.4 names the chosen type by its shown text, without the hidden pattern.
        setDefaultSuffix(m_settings.defaultSuffix);
        for (const SaveFileType& type : m_settings.moreTypes)
            if (selectedNameFilter().startsWith(type.description))
                setDefaultSuffix(type.suffix);
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.constFirst());
            if (!chosen.isDir() && !hasOfferedSuffix(chosen)) {
                refuse(QCoreApplication::translate("SaveDialog",
                                                   "%1\nPlease name the file as one of the "
                                                   "offered types: %2.")
                           .arg(QDir::toNativeSeparators(chosen.absoluteFilePath()),
                                offeredSuffixes().join(QStringLiteral(", "))));
                return;
            }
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
                refuse(QCoreApplication::translate(
                           "SaveDialog", "%1\nThis name cannot be passed on exactly to the "
                                         "file system. Please choose another name.")
                           .arg(QDir::toNativeSeparators(chosen.absoluteFilePath())));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    void refuse(const QString& why) { QMessageBox::warning(this, windowTitle(), why); }

    QStringList offeredSuffixes() const {
        QStringList suffixes{QLatin1Char('.') + m_settings.defaultSuffix};
        for (const SaveFileType& type : m_settings.moreTypes)
            suffixes << QLatin1Char('.') + type.suffix;
        return suffixes;
    }

    // A dialog of one type takes any name, as it always has (the save button writes
    // its bitmap under whatever name it is given).
    bool hasOfferedSuffix(const QFileInfo& chosen) const {
        if (m_settings.moreTypes.isEmpty())
            return true;
        for (const QString& suffix : offeredSuffixes())
            if (chosen.fileName().endsWith(suffix, Qt::CaseInsensitive))
                return true;
        return false;
    }

    const SaveDialogSettings m_settings;
};

// The details' sizes and dates in Chinese whatever LANG says: Qt's file model
// formats them in the system locale (QLocale::system(), not the default that the
// window sets), so under LANG=C the dates read "13 Dec 2026".
class ChineseDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* const files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        static const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case sizeColumn:
            if (files->isDir(source))
                break;
            return chinese.formattedDataSize(files->size(source), 1,
                                             QLocale::DataSizeTraditionalFormat);
        case dateColumn:
            return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }

    static constexpr int sizeColumn = 1;
    static constexpr int dateColumn = 3;
};

// Room for every detail column whole: Qt's default size cuts the sizes, kinds and
// dates to a few characters each.
void fitDetails(QFileDialog& dialog) {
    auto* const view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || !dialog.layout())
        return;
    dialog.layout()->activate();
    const QFontMetrics metrics(view->font());
    // A column's widest text, and room for the margins and the sort arrow.
    const int margin = 3 * metrics.height();
    QHeaderView* const header = view->header();
    header->resizeSection(ChineseDetails::sizeColumn,
                          metrics.horizontalAdvance(QStringLiteral("1023.9 KB")) + margin);
    header->resizeSection(2, metrics.horizontalAdvance(QStringLiteral("JPEG 图像")) + margin);
    header->resizeSection(ChineseDetails::dateColumn,
                          metrics.horizontalAdvance(QStringLiteral("2026/12/31 23:59")) + margin);
    header->resizeSection(0, 12 * metrics.height());
    int details = 0;
    for (int column = 0; column < header->count(); ++column)
        details += header->sectionSize(column);
    // The details beside the side bar, with the frames, the scroll bar and the margins.
    const QWidget* const sidebar = dialog.findChild<QWidget*>(QStringLiteral("sidebar"));
    const int beside = (sidebar ? sidebar->sizeHint().width() : 0) + 5 * metrics.height();
    dialog.resize(std::max(dialog.width(), details + beside),
                  std::max(dialog.height(), 26 * metrics.height()));
}

} // namespace

SaveDialogSettings pictureSaveSettings() {
    return {QStringLiteral("通用对话框1"),
            QStringLiteral("请选择图片保存位置"),
            QStringLiteral("JPG图片（*.jpg）"),
            QStringLiteral("*.jpg"),
            QStringLiteral("jpg"),
            {}};
}

SaveDialogSettings pngSaveSettings() {
    return {QStringLiteral("pngSaveDialog"),
            QCoreApplication::translate("SaveDialog", "Save as PNG picture"),
            QCoreApplication::translate("SaveDialog", "PNG picture (*.png)"),
            QStringLiteral("*.png"),
            QStringLiteral("png"),
            {}};
}

SaveDialogSettings animationSaveSettings() {
    return {QStringLiteral("animationSaveDialog"),
            QCoreApplication::translate("SaveDialog", "Save as animation"),
            QCoreApplication::translate("SaveDialog", "GIF animation (*.gif)"),
            QStringLiteral("*.gif"),
            QStringLiteral("gif"),
            {{QCoreApplication::translate("SaveDialog", "WebP animation (*.webp)"),
              QStringLiteral("*.webp"), QStringLiteral("webp")}}};
}

std::optional<QString> askSavePath(QWidget* owner, const SaveDialogSettings& settings,
                                   const QString& proposed) {
    SaveFileDialog dialog(owner, settings);
    dialog.setObjectName(settings.objectName);
    // Qt's own dialog, so it looks and behaves the same on every desktop. Qt reads a
    // filter's patterns only from ASCII brackets, so the pattern goes there too and
    // is hidden, leaving the entry shown exactly as its description.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const auto filter = [](const QString& description, const QString& pattern) {
        return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    };
    QStringList filters{filter(settings.filterDescription, settings.filterPattern)};
    for (const SaveFileType& type : settings.moreTypes)
        filters << filter(type.description, type.pattern);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(settings.defaultSuffix);
    dialog.setProxyModel(new ChineseDetails(&dialog));
    fitDetails(dialog);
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
