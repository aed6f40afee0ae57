#pragma once

class QByteArray;
class QFont;
class QString;

namespace quillfen {

// The message that only a fully written file earns: "保存成功！" titled "恭喜你！",
// an OK button and no icon, modal for the whole program. Returns once dismissed.
void showSaveConfirmation();

// Writes the picture's bytes; a complete file earns the confirmation. A failure
// is said on standard error in the same words as the command line's, and
// returned in error when given.
bool savePicture(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// How wide a window must be for a window manager's title bar to show this title
// whole beside its buttons, for an interface in the given font.
int titleRoom(const QString& title, const QFont& font);

} // namespace quillfen
