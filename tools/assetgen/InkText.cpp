/*
 * Text helpers shared by the template drawings. makeFont fixes the face, size, hinting and
 * anti-aliasing, and ends the process when the face is not matched. inkRect measures text by
 * painting it into a scratch image and scanning for covered pixels. drawInkAt builds on that
 * measurement to place text by its ink, and fitFont uses it to search pixel sizes and letter
 * spacing. drawWordmark works on outlines instead, stretching them onto a box.
 */
#include "InkText.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quillfen::assetgen {

QImage blankBand(int scale) {
    // The buffer is scale times the band, but the pixel ratio lets callers keep drawing in band
    // coordinates.
    QImage picture(kBandSize * scale, QImage::Format_RGB32);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::white);
    return picture;
}

QFont makeFont(const char* family, int pixelSize, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::PreferQuality));
    // QFontInfo names the face actually matched, so a different family means a substitute was
    // chosen.
    if (QFontInfo(font).family() != font.family()) {
        std::fprintf(stderr, "quillfen_assetgen: font \"%s\" is not installed\n", family);
        std::exit(1);
    }
    return font;
}

QRect inkRect(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    // A margin of one line height on every side keeps glyphs that overhang their advance, ascent
    // or descent inside the scratch image.
    const int pad = metrics.height();
    QImage scratch(metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + 2 * pad,
                   QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    const QPoint origin(pad, pad + metrics.ascent());
    {
        // The painter is scoped so that it finishes before the pixels are read.
        QPainter painter(&scratch);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(origin, text);
    }
    // Start values are impossible extremes; right stays -1 when no pixel reaches the threshold.
    int left = scratch.width(), top = scratch.height(), right = -1, bottom = -1;
    for (int y = 0; y < scratch.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < scratch.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Empty or all-blank text yields a null rectangle.
    if (right < 0)
        return {};
    // A glyph whose top ink row sits 10 pixels above the baseline gives top = -10.
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(-origin);
}

QRect drawInkAt(QPainter& painter, const QString& text, const QFont& font, QPoint inkTopLeft,
                const QColor& colour) {
    const QRect ink = inkRect(text, font);
    // Ink top-left (1, -10) placed at (50, 20) puts the baseline start at (49, 30).
    const QPoint origin = inkTopLeft - ink.topLeft();
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(origin, text);
    painter.restore();
    return ink.translated(origin);
}

QFont fitFont(const QString& text, const char* family, bool bold, QSize inkSize) {
    // The height is matched by the pixel size, trying full hinting first and then
    // none (unhinted glyphs are often a row shorter); the width is then matched by
    // the letter spacing, so the spacing stays as small as the face allows.
    QFont best;
    int bestHeightError = std::numeric_limits<int>::max();
    int bestWidthError = std::numeric_limits<int>::max();
    for (const auto hinting : {QFont::PreferFullHinting, QFont::PreferNoHinting}) {
        // Sizes 6 to 48 under both hinting preferences, so 86 fonts are measured.
        for (int size = 6; size <= 48; ++size) {
            QFont font = makeFont(family, size, bold);
            font.setHintingPreference(hinting);
            const QRect ink = inkRect(text, font);
            // Too tall is worse than too short: the ink must stay inside its box.
            const int heightError = ink.height() > inkSize.height()
                                        ? 2 * (ink.height() - inkSize.height())
                                        : inkSize.height() - ink.height();
            const int widthError = std::abs(ink.width() - inkSize.width());
            // Height decides first, width breaks ties. A strict comparison keeps the earliest
            // candidate, so full hinting and the smaller size win exact ties. For a 12-pixel box,
            // 13-pixel ink scores 2 and 11-pixel ink scores 1.
            if (heightError < bestHeightError ||
                (heightError == bestHeightError && widthError < bestWidthError)) {
                bestHeightError = heightError;
                bestWidthError = widthError;
                best = font;
            }
        }
    }
    // The second pass keeps the chosen size and hinting and varies only the spacing.
    QFont fitted = best;
    bestWidthError = std::numeric_limits<int>::max();
    int bestTenths = 0;
    // Spacing from -3.0 to +6.0 pixels in tenths; equal errors go to the spacing nearest zero.
    for (int tenths = -30; tenths <= 60; ++tenths) {
        QFont font = best;
        font.setLetterSpacing(QFont::AbsoluteSpacing, tenths / 10.0);
        const int error = std::abs(inkRect(text, font).width() - inkSize.width());
        if (error < bestWidthError ||
            (error == bestWidthError && std::abs(tenths) < std::abs(bestTenths))) {
            bestWidthError = error;
            bestTenths = tenths;
            fitted = font;
        }
    }
    return fitted;
}

void drawWordmark(QPainter& painter, const QList<WordmarkPiece>& pieces, const QRectF& target,
                  const QColor& shadow) {
    QList<QPainterPath> paths;
    QRectF bounds;
    qreal x = 0;
    // Pieces are laid end to end by their advance widths, and bounds is the union of their outline
    // boxes.
    for (const WordmarkPiece& piece : pieces) {
        QPainterPath path;
        path.addText(x, 0, piece.font, piece.text);
        x += QFontMetricsF(piece.font).horizontalAdvance(piece.text);
        bounds = bounds.isNull() ? path.boundingRect() : bounds.united(path.boundingRect());
        paths << path;
    }
    // With a shadow the letters lose one pixel at the right and bottom, so the shadow shifted by
    // (1, 1) still ends at the target's edge.
    const QRectF letters = shadow.isValid() ? target.adjusted(0, 0, -1, -1) : target;
    QTransform toTarget;
    toTarget.translate(letters.left(), letters.top());
    // The two axes scale independently: bounds of 100 x 20 mapped onto 200 x 30 scale by 2 and
    // 1.5.
    toTarget.scale(letters.width() / bounds.width(), letters.height() / bounds.height());
    toTarget.translate(-bounds.left(), -bounds.top());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (shadow.isValid()) {
        // Shadows are filled first so that every letter covers them.
        for (const QPainterPath& path : paths)
            painter.fillPath(toTarget.map(path).translated(1, 1), shadow);
    }
    for (qsizetype i = 0; i < paths.size(); ++i)
        painter.fillPath(toTarget.map(paths[i]), pieces[i].colour);
    painter.restore();
}

} // namespace quillfen::assetgen
