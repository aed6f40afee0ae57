#pragma once

#include <QByteArray>

class QImage;

namespace quillfen {

struct Animation;

// The WebP and GIF encoders (WebpFile.h, GifFile.h), the only users of libwebp,
// giflib and libimagequant.
struct AnimationEncoders {
    QByteArray (*webpFile)(const QImage& picture);
    QByteArray (*webpAnimation)(const Animation& animation);
    QByteArray (*gifFile)(const QImage& picture);
    QByteArray (*gifAnimation)(const Animation& animation);
};

// The encoders that encodePicture and encodeAnimation use for WebP and GIF: linked in
// (LinkedAnimationEncoders.cpp), or, in the one program, loaded from its library
// folder the first time one is asked for (app/LoadedAnimationEncoders.cpp), so that
// their libraries stay out of every other command line's start-up. Null only when
// they cannot be loaded, which has then been said on standard error.
const AnimationEncoders* animationEncoders();

} // namespace quillfen
