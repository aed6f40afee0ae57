#pragma once

namespace quillfen {

// The message that only a fully written file earns: "保存成功！" titled "恭喜你！",
// an OK button and no icon, modal for the whole program. Returns once dismissed.
void showSaveConfirmation();

} // namespace quillfen
