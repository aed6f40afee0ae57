#include "output/GifFile.h"

#include "picture/Animation.h"
#include "picture/Composition.h"

#include <QImage>
#include <gif_lib.h>
#include <libimagequant.h>
#include <memory>
#include <vector>

namespace quillfen {

namespace {

// The quantiser's quickest setting: on our pictures its palettes are those of
// speed 8, and slower ones gain less than a decibel.
constexpr int quantiserSpeed = 10;

using Attr = std::unique_ptr<liq_attr, void (*)(liq_attr*)>;
using Image = std::unique_ptr<liq_image, void (*)(liq_image*)>;
using Result = std::unique_ptr<liq_result, void (*)(liq_result*)>;

// The frame's rectangle as the quantiser takes it: RGBA bytes, the pixels that the
// frame leaves as they were fully transparent.
struct FramePixels {
    QRect rect;
    std::vector<liq_color> rgba;
    int delayCs = 0;
};

FramePixels pixelsOf(const AnimationFrame& frame, const QImage* before) {
    FramePixels out;
    out.rect = frame.changed;
    out.rgba.resize(std::size_t(frame.changed.width()) * std::size_t(frame.changed.height()));
    std::size_t at = 0;
    for (int y = 0; y < frame.changed.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(frame.pixels.constScanLine(y));
        const auto* was =
            before ? reinterpret_cast<const QRgb*>(before->constScanLine(frame.changed.top() + y)) +
                         frame.changed.left()
                   : nullptr;
        for (int x = 0; x < frame.changed.width(); ++x, ++at) {
            if (was && was[x] == row[x])
                out.rgba[at] = {0, 0, 0, 0};
            else
                out.rgba[at] = {uchar(qRed(row[x])), uchar(qGreen(row[x])), uchar(qBlue(row[x])),
                                255};
        }
    }
    return out;
}

Image imageOf(liq_attr* attr, FramePixels& frame) {
    Image image(
        liq_image_create_rgba(attr, frame.rgba.data(), frame.rect.width(), frame.rect.height(), 0),
        liq_image_destroy);
    // The text colours stay exact: without them in the palette the red of the
    // suggestion words comes out a shade off.
    for (const quint32 ref : {textBlack, textRed}) {
        const QColor colour = DrawingSurface::colourFromRef(ref);
        liq_image_add_fixed_color(
            image.get(), {uchar(colour.red()), uchar(colour.green()), uchar(colour.blue()), 255});
    }
    return image;
}

struct ColourMap {
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map{nullptr, GifFreeMapObject};
    int transparent = NO_TRANSPARENT_COLOR;
};

ColourMap colourMapOf(const liq_palette& palette) {
    int size = 2;
    while (size < int(palette.count))
        size *= 2;
    std::vector<GifColorType> colours(std::size_t(size), GifColorType{0, 0, 0});
    ColourMap out;
    for (unsigned i = 0; i < palette.count; ++i) {
        const liq_color& c = palette.entries[i];
        colours[i] = {c.r, c.g, c.b};
        if (c.a == 0)
            out.transparent = int(i);
    }
    out.map.reset(GifMakeMapObject(size, colours.data()));
    return out;
}

int writeBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

class GifWriter {
public:
    // A screen of that size without a colour table of its own: each frame brings one.
    explicit GifWriter(QSize size) {
        int error = 0;
        m_gif = EGifOpen(&m_bytes, writeBytes, &error);
        if (!m_gif)
            return;
        EGifSetGifVersion(m_gif, true);
        m_ok = EGifPutScreenDesc(m_gif, size.width(), size.height(), 8, 0, nullptr) == GIF_OK;
    }
    ~GifWriter() {
        if (m_gif)
            EGifCloseFile(m_gif, nullptr);
    }

    // The application extension that makes browsers and viewers play it for ever.
    void loopForEver() {
        static const GifByteType netscape[] = "NETSCAPE2.0";
        static const GifByteType forEver[] = {1, 0, 0};
        m_ok = m_ok && EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
               EGifPutExtensionBlock(m_gif, 11, netscape) == GIF_OK &&
               EGifPutExtensionBlock(m_gif, 3, forEver) == GIF_OK &&
               EGifPutExtensionTrailer(m_gif) == GIF_OK;
    }

    void putFrame(const QRect& rect, int delayCs, int transparent, const ColorMapObject* local,
                  std::vector<GifPixelType>& indices) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delayCs;
        control.TransparentColor = transparent;
        GifByteType extension[4];
        const auto length = int(EGifGCBToExtension(&control, extension));
        m_ok = m_ok &&
               EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, length, extension) == GIF_OK &&
               EGifPutImageDesc(m_gif, rect.x(), rect.y(), rect.width(), rect.height(), false,
                                local) == GIF_OK;
        for (int y = 0; m_ok && y < rect.height(); ++y)
            m_ok = EGifPutLine(m_gif, indices.data() + std::size_t(y) * std::size_t(rect.width()),
                               rect.width()) == GIF_OK;
    }

    QByteArray finish() {
        if (!m_gif)
            return {};
        const bool closed = EGifCloseFile(m_gif, nullptr) == GIF_OK;
        m_gif = nullptr;
        return m_ok && closed ? m_bytes : QByteArray();
    }

private:
    QByteArray m_bytes;
    GifFileType* m_gif = nullptr;
    bool m_ok = false;
};

// The frames as the quantiser takes them, each nothing-changing frame's time added
// to the frame before it.
std::vector<FramePixels> framesOf(const Animation& animation) {
    std::vector<FramePixels> frames;
    QImage canvas(animation.size, QImage::Format_RGB32);
    for (const AnimationFrame& frame : animation.frames) {
        if (!frame.changed.isEmpty()) {
            frames.push_back(pixelsOf(frame, frames.empty() ? nullptr : &canvas));
            applyFrame(canvas, frame);
        }
        if (!frames.empty())
            frames.back().delayCs += frame.delayMs / 10;
    }
    return frames;
}

// Every frame gets a palette of its own: against one palette for the whole
// animation, the answer's line keeps 61 dB instead of 51 (Baidu) for files about a
// tenth larger.
QByteArray encodeFrames(QSize size, std::vector<FramePixels>& frames, bool loop) {
    const Attr attr(liq_attr_create(), liq_attr_destroy);
    liq_set_speed(attr.get(), quantiserSpeed);
    GifWriter writer(size);
    if (loop)
        writer.loopForEver();
    for (FramePixels& frame : frames) {
        const Image image = imageOf(attr.get(), frame);
        liq_result* raw = nullptr;
        if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK)
            return {};
        const Result result(raw, liq_result_destroy);
        // Dithering would sprinkle noise over the flat ground and the letters' edges.
        liq_set_dithering_level(result.get(), 0);
        std::vector<GifPixelType> indices(std::size_t(frame.rect.width()) *
                                          std::size_t(frame.rect.height()));
        liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
        const ColourMap colours = colourMapOf(*liq_get_palette(result.get()));
        writer.putFrame(frame.rect, frame.delayCs, colours.transparent, colours.map.get(), indices);
    }
    return writer.finish();
}

} // namespace

QByteArray encodeGifFile(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<FramePixels> frames{pixelsOf({rgb.rect(), rgb, 0}, nullptr)};
    return encodeFrames(rgb.size(), frames, false);
}

QByteArray encodeGifAnimation(const Animation& animation) {
    std::vector<FramePixels> frames = framesOf(animation);
    return encodeFrames(animation.size, frames, true);
}

} // namespace quillfen
