#include "output/WebpFile.h"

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

} // namespace

QByteArray encodeWebpFile(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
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

QByteArray encodeWebpAnimation(const Animation& animation) {
    const Picture frame = argbPicture(animation.size);
    if (!frame)
        return {};
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 0; // for ever
    options.anim_params.bgcolor = 0xffffffff;
    // Every frame after the first is the rectangle it changes: a key frame would
    // store the whole picture again.
    options.kmax = 0;
    options.allow_mixed = 0;
    const std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
        WebPAnimEncoderNew(animation.size.width(), animation.size.height(), &options),
        WebPAnimEncoderDelete);
    if (!encoder)
        return {};

    const WebPConfig config = losslessConfig();
    QImage canvas = viewOf(*frame);
    int timestamp = 0;
    for (const AnimationFrame& each : animation.frames) {
        // A frame that changes nothing only lengthens the one before it.
        if (!each.changed.isEmpty()) {
            applyFrame(canvas, each);
            if (!WebPAnimEncoderAdd(encoder.get(), frame.get(), timestamp, &config))
                return {};
        }
        timestamp += each.delayMs;
    }
    WebPData data;
    WebPDataInit(&data);
    QByteArray bytes;
    if (WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) &&
        WebPAnimEncoderAssemble(encoder.get(), &data))
        bytes = QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    return bytes;
}

} // namespace quillfen
