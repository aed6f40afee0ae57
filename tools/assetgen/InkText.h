#pragma once

#include "picture/DrawingSurface.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace quillfen::assetgen {

// The faces every picture is drawn with. Named outright, never left to fontconfig,
// so that the same machine always draws the same pixels.
inline constexpr char kChineseSans[] = "Noto Sans CJK SC";
inline constexpr char kLatinSans[] = "Liberation Sans";
inline constexpr char kLatinSerif[] = "Liberation Serif";

// The size of every template picture, in pixels at scale 1: the panel's.
inline constexpr QSize kBandSize = DrawingSurface::panelSize;

// A white picture of the band's size times the scale. Painted with the band's own
// coordinates: the painter draws every line and glyph at the scale, so the sharper
// pictures hold the same geometry, not an enlargement.
QImage blankBand(int scale);

// A font at a pixel size with fixed hinting and grey anti-aliasing. Stops the
// generator when the face is missing: a substitute would silently change the pictures.
QFont makeFont(const char* family, int pixelSize, bool bold = false);

// The box of pixels that the text covers (alpha at least one half), relative to
// the start of its baseline.
QRect inkRect(const QString& text, const QFont& font);

// Draws the text so that the top-left of its ink lands on inkTopLeft; returns the
// ink box drawn.
QRect drawInkAt(QPainter& painter, const QString& text, const QFont& font, QPoint inkTopLeft,
                const QColor& colour);

// The pixel size and letter spacing whose ink comes closest to inkSize.
QFont fitFont(const QString& text, const char* family, bool bold, QSize inkSize);

// One run of a wordmark: a text in one font and colour.
struct WordmarkPiece {
    QString text;
    QFont font;
    QColor colour;
};

// Draws the runs side by side as outlines scaled to fill target exactly, so a logo
// covers the box that the page layout gives it whatever the face's proportions.
// A shadow, when given, is drawn one pixel right and down inside the same box.
void drawWordmark(QPainter& painter, const QList<WordmarkPiece>& pieces, const QRectF& target,
                  const QColor& shadow = QColor());

} // namespace quillfen::assetgen
