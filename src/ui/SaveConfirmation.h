#pragma once

class QByteArray;
class QString;

namespace quillfen {

// The message that only a fully written file earns: "保存成功！" titled "恭喜你！",
// an OK button and no icon, modal for the whole program. Returns once dismissed.
void showSaveConfirmation();

// Writes the picture's bytes; a complete file earns the confirmation. A failure
// is said on standard error in the same words as the command line's, and
// returned in error when given.
bool savePicture(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace quillfen
