#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <functional>

namespace quillfen::testing {

// A complete JPEG file of the picture, encoded here, so no test needs a file.
QByteArray jpegOf(const QImage& picture);
// A plain picture of the panel's size in the given colour, as JPEG bytes.
QByteArray plainJpeg(QColor colour = Qt::white);

// Text colours as the tests tell them apart: anti-aliased edges are neither.
bool isRed(QRgb pixel);
bool isDark(QRgb pixel);
// Anything the text put on a white ground.
bool isInk(QRgb pixel);

// The smallest rectangle of pixels inside the area that pass the test.
QRect boundsOf(const QImage& picture, const std::function<bool(QRgb)>& test,
               const QRect& area = {});
int countOf(const QImage& picture, const std::function<bool(QRgb)>& test, const QRect& area);

// The peak signal-to-noise ratio of b against a, in dB over the three colours;
// 99 for equal pictures.
double psnr(const QImage& a, const QImage& b);

} // namespace quillfen::testing
