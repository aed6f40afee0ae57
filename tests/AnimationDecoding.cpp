/*
 * Reads an encoded animation back as whole-canvas RGB32 frames, a total duration and a loop count,
 * so tests can check written files with decoders other than the writer. WebP goes through
 * libwebp's animation decoder, which composes each frame on the canvas; GIF goes through Qt's
 * image reader. Bytes that cannot be decoded give no frames.
 */
#include "AnimationDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <webp/decode.h>
#include <webp/demux.h>

namespace quillfen::testing {

Decoded decodeWebp(const QByteArray& bytes) {
    Decoded decoded;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return decoded;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    // The loop count is stored as the file gives it; in WebP, 0 means the animation loops without
    // end.
    decoded.loops = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
            break;
        // The decoder owns pixels and reuses the buffer on its next call, so the frame is
        // converted, which makes a copy, before the loop asks for more.
        decoded.frames.push_back(
            QImage(pixels, int(info.canvas_width), int(info.canvas_height), QImage::Format_RGBA8888)
                .convertToFormat(QImage::Format_RGB32));
        // Each timestamp marks the end of its frame, so the last one left here is the duration of
        // the whole animation.
        decoded.durationMs = timestamp;
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
}

Decoded decodeGif(const QByteArray& bytes) {
    Decoded decoded;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "gif");
    decoded.loops = reader.loopCount();
    for (QImage frame; reader.read(&frame);) {
        decoded.frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
        decoded.durationMs += reader.nextImageDelay();
    }
    return decoded;
}

} // namespace quillfen::testing
