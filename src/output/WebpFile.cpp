#include "output/WebpFile.h"

#include "output/FrameCache.h"
#include "picture/Animation.h"

#include <QImage>
#include <cstring>
#include <memory>
#include <webp/encode.h>
#include <webp/mux.h>

namespace quillfen {

namespace {

// Our pictures are flat areas and text. Against the quickest effort (method 0), this
// one makes the animation of a ten-letter word 30 % smaller (33 KB instead of 47,
// below the still PNG's 38) for a quarter more time; more effort gains little.
constexpr int losslessMethod = 1;
constexpr float losslessEffort = 25;

WebPConfig losslessConfig() {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.method = losslessMethod;
    config.quality = losslessEffort;
    return config;
}

struct PictureDeleter {
    void operator()(WebPPicture* picture) const {
        WebPPictureFree(picture);
        delete picture;
    }
};
using Picture = std::unique_ptr<WebPPicture, PictureDeleter>;

// A WebP picture of that size in 32-bit ARGB, which is Qt's RGB32 word for word.
Picture argbPicture(QSize size) {
    Picture picture(new WebPPicture);
    if (!WebPPictureInit(picture.get()))
        return {};
    picture->use_argb = 1;
    picture->width = size.width();
    picture->height = size.height();
    if (!WebPPictureAlloc(picture.get()))
        return {};
    return picture;
}

// Qt's image over the picture's pixels, to draw the frames on in place.
QImage viewOf(WebPPicture& picture) {
    return QImage(reinterpret_cast<uchar*>(picture.argb), picture.width, picture.height,
                  qsizetype(picture.argb_stride) * 4, QImage::Format_RGB32);
}

// The pixels of an RGB32 picture as a lossless WebP file.
QByteArray losslessWebp(const QImage& rgb) {
    const Picture webp = argbPicture(rgb.size());
    if (!webp)
        return {};
    QImage canvas = viewOf(*webp);
    applyFrame(canvas, {rgb.rect(), rgb, 0});

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    webp->writer = WebPMemoryWrite;
    webp->custom_ptr = &writer;
    const WebPConfig config = losslessConfig();
    QByteArray bytes;
    if (WebPEncode(&config, webp.get()))
        bytes = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    return bytes;
}

constexpr quint64 webpFirstFrame = 'w';

// A frame's rectangle grown to even offsets: WebP stores a frame's place in units
// of two pixels.
QRect evenRect(const QRect& rect) {
    return QRect(QPoint(rect.left() & ~1, rect.top() & ~1), rect.bottomRight());
}

} // namespace

QByteArray encodeWebpFile(const QImage& picture) {
    return losslessWebp(picture.convertToFormat(QImage::Format_RGB32));
}

// Each frame is the rectangle it changes, encoded on its own and placed with libwebp's
// mux, replacing what was there. libwebp's animation encoder would find the same
// rectangles by comparing whole canvases frame after frame, which cost more than
// encoding them; here each frame already knows its rectangle.
QByteArray encodeWebpAnimation(const Animation& animation) {
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxNew(), WebPMuxDelete);
    if (!mux)
        return {};
    WebPMuxAnimParams params;
    params.bgcolor = 0xffffffff;
    params.loop_count = 0; // for ever
    if (WebPMuxSetCanvasSize(mux.get(), animation.size.width(), animation.size.height()) !=
            WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK)
        return {};

    // A frame that changes nothing only lengthens the one before it, so a frame is
    // pushed once the next change (or the end) tells how long it stays.
    QImage canvas(animation.size, QImage::Format_RGB32);
    QByteArray pending;
    QRect pendingRect;
    int pendingMs = 0;
    const auto push = [&]() {
        if (pending.isEmpty())
            return true;
        WebPMuxFrameInfo frame{};
        frame.bitstream.bytes = reinterpret_cast<const uint8_t*>(pending.constData());
        frame.bitstream.size = std::size_t(pending.size());
        frame.x_offset = pendingRect.x();
        frame.y_offset = pendingRect.y();
        frame.duration = pendingMs;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        return WebPMuxPushFrame(mux.get(), &frame, 1) == WEBP_MUX_OK;
    };
    for (const AnimationFrame& each : animation.frames) {
        if (!each.changed.isEmpty()) {
            if (!push())
                return {};
            applyFrame(canvas, each);
            pendingRect = evenRect(each.changed);
            const QImage pixels = canvas.copy(pendingRect);
            const auto encode = [&pixels] { return losslessWebp(pixels); };
            // The first frame is the page before typing, the same for every word.
            pending = &each == &animation.frames.front()
                          ? encodedOnce(webpFirstFrame, pixels.size(),
                                        {pixels.constBits(), pixels.sizeInBytes()}, encode)
                          : encode();
            pendingMs = 0;
            if (pending.isEmpty())
                return {};
        }
        pendingMs += each.delayMs;
    }
    if (!push())
        return {};

    WebPData data;
    WebPDataInit(&data);
    QByteArray bytes;
    if (WebPMuxAssemble(mux.get(), &data) == WEBP_MUX_OK)
        bytes = QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    return bytes;
}

} // namespace quillfen
