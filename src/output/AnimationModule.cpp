// The animation module's one entry point: the encoders linked into it, which the
// program loads only for a WebP or a GIF.
#include "output/AnimationEncoders.h"

extern "C" __attribute__((visibility("default"))) const quillfen::AnimationEncoders*
quillfen_animation_encoders() {
    return quillfen::animationEncoders();
}
