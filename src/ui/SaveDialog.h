#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace quillfen {

// What a save dialog shows and adds: its name among the window's controls, its
// title, its one file type, and the extension given to a name typed without one.
struct SaveDialogSettings {
    QString objectName;
    QString title;
    QString filterDescription; // shown exactly so
    QString filterPattern;     // which names the dialog lists
    QString defaultSuffix;
};

// The save button's dialog: it saves BMP bytes under a ".jpg" name, which is
// what the program has always done and what its users' files look like.
SaveDialogSettings pictureSaveSettings();
// The picture menu's "另存为PNG图片…".
SaveDialogSettings pngSaveSettings();

// Shows the save dialog, modal over owner, and returns the confirmed full path,
// or nothing when the dialog was cancelled or closed. proposed, when not empty,
// is the path filled in: its folder and its name. Replacing an existing file is
// confirmed first; a path into a missing folder, and a name that the file system
// would read as some other name, are refused and the dialog stays open.
std::optional<QString> askSavePath(QWidget* owner, const SaveDialogSettings& settings,
                                   const QString& proposed = {});

} // namespace quillfen
