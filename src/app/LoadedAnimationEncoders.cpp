// The program's own animationEncoders(), linked before the library's: it loads the
// animation module from the program's library folder, so that a PNG, JPEG or BMP
// from the command line never loads libwebp, giflib or libimagequant.
#include "output/AnimationEncoders.h"

#include "app/ModuleFolder.h"

namespace quillfen {

const AnimationEncoders* animationEncoders() {
    using Entry = const AnimationEncoders* (*)();
    static const auto entry = reinterpret_cast<Entry>(
        moduleEntry(moduleBesideProgram("quillfen-animation.so"), "quillfen_animation_encoders",
                    "the WebP and GIF encoders"));
    return entry ? entry() : nullptr;
}

} // namespace quillfen
