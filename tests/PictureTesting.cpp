/*
 * Helpers that let tests judge rendered pictures without fixture files: JPEG bytes made in memory,
 * colour tests for single pixels, and the bounds and counts of the pixels that pass such a test.
 * psnr measures how closely a decoded picture matches its source.
 */
#include "PictureTesting.h"

#include "picture/DrawingSurface.h"

#include <QBuffer>
#include <cmath>

namespace quillfen::testing {

QByteArray jpegOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95 of 100, so that tests comparing colours see little compression loss.
    picture.save(&buffer, "JPG", 95);
    return bytes;
}

QByteArray plainJpeg(QColor colour) {
    QImage picture(DrawingSurface::panelSize, QImage::Format_RGB32);
    picture.fill(colour);
    return jpegOf(picture);
}

// The thresholds make only strongly red pixels count: (200, 100, 100) passes, while the pale edge
// pixel (255, 200, 200) fails, because its red leads by only 55.
bool isRed(QRgb pixel) {
    return qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
}

bool isDark(QRgb pixel) {
    return qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

bool isInk(QRgb pixel) {
    return qGray(pixel) < 235;
}

// A null area means the whole picture. Each passing pixel is added to the union, so when no pixel
// passes, the result stays a null rectangle.
QRect boundsOf(const QImage& picture, const std::function<bool(QRgb)>& test, const QRect& area) {
    const QRect within = area.isNull() ? picture.rect() : area & picture.rect();
    QRect bounds;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (test(picture.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

int countOf(const QImage& picture, const std::function<bool(QRgb)>& test, const QRect& area) {
    // Unlike boundsOf, a null area is not widened here: it intersects to nothing and the count is
    // 0.
    const QRect within = area & picture.rect();
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            count += test(picture.pixel(x, y)) ? 1 : 0;
    return count;
}

// b must be at least as large as a, because only a's pixels are walked.
double psnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += d * d;
        }
    const double mean = squares / (3.0 * a.width() * a.height());
    // With every channel off by 1, the mean is 1 and the result is 10·log10(65025) ≈ 48.1 dB. For
    // equal pictures the mean is zero, so 99 is returned rather than dividing by zero.
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace quillfen::testing
