// Alone in its file: a program that defines animationEncoders() itself (the one
// program, which loads them) never takes this file from the library, and so never
// the encoders and their libraries either.
#include "output/AnimationEncoders.h"

#include "output/GifFile.h"
#include "output/WebpFile.h"

namespace quillfen {

const AnimationEncoders* animationEncoders() {
    static constexpr AnimationEncoders linked{encodeWebpFile, encodeWebpAnimation, encodeGifFile,
                                              encodeGifAnimation};
    return &linked;
}

} // namespace quillfen
