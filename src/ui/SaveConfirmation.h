#pragma once

class QFont;
class QString;

namespace quillfen {

// The message that only a fully written file earns: "保存成功！" titled "恭喜你！",
// an OK button and no icon, modal for the whole program. Returns once dismissed.
void showSaveConfirmation();

// How wide a window must be for a window manager's title bar to show this title
// whole beside its buttons, for an interface in the given font.
int titleRoom(const QString& title, const QFont& font);

} // namespace quillfen
