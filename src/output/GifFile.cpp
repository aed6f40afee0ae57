#include "output/GifFile.h"

#include "output/FrameCache.h"
#include "picture/Animation.h"
#include "picture/Composition.h"

#include <QImage>
#include <array>
#include <dlfcn.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <memory>
#include <vector>

namespace quillfen {

namespace {

// The quantiser's quickest setting: on our pictures its palettes are those of
// speed 8, and slower ones gain less than a decibel.
constexpr int quantiserSpeed = 10;

// libimagequant runs its loops on OpenMP's threads. Our frames are small strips, for
// which a parallel region costs more than it saves, and the threads then spin-wait
// after every frame, taking CPU from whoever else draws (the service already draws
// pictures side by side). The setting is the calling thread's own. Looked up rather
// than linked, so the build does not depend on which OpenMP runtime the library uses.
void quantiseOnThisThread() {
    using SetThreads = void (*)(int);
    static const auto setThreads =
        reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setThreads)
        setThreads(1);
}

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

Image imageOf(liq_attr* attr, const FramePixels& frame) {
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

    // Bytes written so far, and a frame written elsewhere put in as it stands.
    qsizetype written() const { return m_bytes.size(); }
    QByteArray writtenSince(qsizetype mark) const { return m_bytes.mid(mark); }
    void putWritten(const QByteArray& frame) {
        m_ok = m_ok && !frame.isEmpty();
        m_bytes += frame;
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

// The frame's own colours as its palette, when there are at most 256 of them (the
// fully transparent pixels being one): typing frames are black ink on the box's
// white, and often the answer's line too. Exact, and much quicker than the quantiser.
bool paletteOfItsOwn(const FramePixels& frame, std::vector<GifPixelType>& indices,
                     liq_palette& palette) {
    // Open addressing over the RGBA word; twice the palette's size keeps probes short.
    constexpr std::size_t tableSize = 512;
    std::array<quint32, tableSize> keys{};
    std::array<int, tableSize> found;
    found.fill(-1);
    palette.count = 0;
    indices.resize(frame.rgba.size());
    quint32 lastKey = 0;
    int lastIndex = -1;
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) {
        const liq_color& c = frame.rgba[i];
        const quint32 key = quint32(c.r) | quint32(c.g) << 8 | quint32(c.b) << 16 |
                            quint32(c.a) << 24;
        if (key != lastKey || lastIndex < 0) {
            std::size_t slot = (key * 2654435761u) >> 23; // 9 bits
            while (found[slot] >= 0 && keys[slot] != key)
                slot = (slot + 1) % tableSize;
            if (found[slot] < 0) {
                if (palette.count == 256)
                    return false;
                keys[slot] = key;
                found[slot] = int(palette.count);
                palette.entries[palette.count++] = c;
            }
            lastKey = key;
            lastIndex = found[slot];
        }
        indices[i] = GifPixelType(lastIndex);
    }
    return true;
}

// Every frame gets a palette of its own: against one palette for the whole
// animation, the answer's line keeps 61 dB instead of 51 (Baidu) for files about a
// tenth larger.
bool putFrame(GifWriter& writer, liq_attr* attr, const FramePixels& frame) {
    std::vector<GifPixelType> indices;
    liq_palette own;
    if (paletteOfItsOwn(frame, indices, own)) {
        const ColourMap colours = colourMapOf(own);
        writer.putFrame(frame.rect, frame.delayCs, colours.transparent, colours.map.get(),
                        indices);
        return true;
    }
    const Image image = imageOf(attr, frame);
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr, &raw) != LIQ_OK)
        return false;
    const Result result(raw, liq_result_destroy);
    // Dithering would sprinkle noise over the flat ground and the letters' edges.
    liq_set_dithering_level(result.get(), 0);
    indices.resize(frame.rgba.size());
    liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
    const ColourMap colours = colourMapOf(*liq_get_palette(result.get()));
    writer.putFrame(frame.rect, frame.delayCs, colours.transparent, colours.map.get(), indices);
    return true;
}

// The first frame of an animation, the page before typing, is the same for every
// word: its bytes are encoded once in a writer of their own.
QByteArray firstFrameBytes(QSize size, liq_attr* attr, const FramePixels& frame) {
    GifWriter alone(size);
    const qsizetype mark = alone.written();
    if (!putFrame(alone, attr, frame))
        return {};
    return alone.writtenSince(mark);
}

QByteArray encodeFrames(QSize size, const std::vector<FramePixels>& frames, bool animation) {
    quantiseOnThisThread();
    const Attr attr(liq_attr_create(), liq_attr_destroy);
    liq_set_speed(attr.get(), quantiserSpeed);
    GifWriter writer(size);
    if (animation)
        writer.loopForEver();
    for (const FramePixels& frame : frames) {
        if (animation && &frame == &frames.front()) {
            const quint64 variant = quint64('g') << 32 | quint64(frame.delayCs);
            writer.putWritten(encodedOnce(
                variant, frame.rect.size(),
                {reinterpret_cast<const char*>(frame.rgba.data()),
                 qsizetype(frame.rgba.size() * sizeof(liq_color))},
                [&] { return firstFrameBytes(size, attr.get(), frame); }));
        } else if (!putFrame(writer, attr.get(), frame)) {
            return {};
        }
    }
    return writer.finish();
}

} // namespace

QByteArray encodeGifFile(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return encodeFrames(rgb.size(), {pixelsOf({rgb.rect(), rgb, 0}, nullptr)}, false);
}

QByteArray encodeGifAnimation(const Animation& animation) {
    return encodeFrames(animation.size, framesOf(animation), true);
}

} // namespace quillfen
