#pragma once

#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace quillfen {

// A further file type that a save dialog offers after its first one.
struct SaveFileType {
    QString description; // shown exactly so
    QString pattern;     // which names the dialog lists while it is chosen
    QString suffix;      // given to a name typed without one while it is chosen
};

// What a save dialog shows and adds: its name among the window's controls, its
// title, its first file type, and the extension given to a name typed without one.
struct SaveDialogSettings {
    QString objectName;
    QString title;
    QString filterDescription; // shown exactly so
    QString filterPattern;     // which names the dialog lists
    QString defaultSuffix;
    // With further types the name's extension chooses what is written, so the
    // dialog takes only names that end in one of the types' extensions.
    QList<SaveFileType> moreTypes;
};

// The save button's dialog: it saves BMP bytes under a ".jpg" name, which is
// what the program has always done and what its users' files look like.
SaveDialogSettings pictureSaveSettings();
// The picture menu's "另存为PNG图片…".
SaveDialogSettings pngSaveSettings();
// The picture menu's "另存为动画…": GIF first, then WebP.
SaveDialogSettings animationSaveSettings();

// Shows the save dialog, modal over owner, and returns the confirmed full path,
// or nothing when the dialog was cancelled or closed. proposed, when not empty,
// is the path filled in: its folder and its name. Replacing an existing file is
// confirmed first; a path into a missing folder, and a name that the file system
// would read as some other name, are refused and the dialog stays open.
std::optional<QString> askSavePath(QWidget* owner, const SaveDialogSettings& settings,
                                   const QString& proposed = {});

} // namespace quillfen
