#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <array>
#include <memory>

namespace quillfen {

// One font of the drawing surface with the metrics that writing needs, built once
// and then shared by every write that uses the same attributes.
class PanelFont {
public:
    // The face the panel asks for; Chinese falls back to a Simplified Chinese face.
    static constexpr QLatin1StringView faceName{"Arial"};
    // What Debian installs for them: Arial's metrics, and Simplified Chinese forms.
    static constexpr QLatin1StringView arialMetricsFace{"Liberation Sans"};
    static constexpr QLatin1StringView chineseFace{"Noto Sans CJK SC"};

    PanelFont(int pixelHeight, bool bold, bool underline);

    // Pixel height of a font of the given points: size x dpi / 72, halves away from zero.
    static int pixelHeightFor(int points, qreal dpi);

    // What "Arial" draws with here, then the Simplified Chinese face, if there is one.
    static const QStringList& families();

    const QFont& font() const { return m_font; }
    const QFontMetrics& metrics() const { return m_metrics; }
    int pixelHeight() const { return m_pixelHeight; }
    int ascent() const { return m_ascent; }
    int height() const { return m_height; }

    // Width of the text as one run in this font, as it is drawn.
    int width(const QString& text) const;
    // Draws the text as one run, as QPainter::drawText does, its baseline starting
    // at the point. A long text measured just before is drawn as it was laid out
    // then, not shaped a second time.
    void draw(QPainter& painter, QPoint baselineStart, const QString& text) const;

private:
    int advance(const QString& text) const;
    struct Measured {
        QString text;
        int width = 0;
        unsigned lastUse = 0;
        // For a long text: its line, laid out once for measuring and drawing.
        std::shared_ptr<const QTextLayout> layout;
    };

    int m_pixelHeight = 0;
    QFont m_font;
    QFontMetrics m_metrics;
    int m_ascent = 0;
    int m_height = 0;
    // The widths of the last few different short texts measured in this font, kept
    // with the font in the surface's one cache. A redraw measures the same fixed
    // pieces (the no-results sentence around the search word, the spaces after each
    // suggestion) every time, and shaping them again cost as much as drawing them;
    // four hold them beside the search word that changes on every keystroke.
    // Mutable: remembering a width changes nothing anyone can see.
    mutable std::array<Measured, 4> m_measured;
    // Long texts apart, so that they never push the fixed pieces out: the visible
    // part of a long search word is measured two or three times a redraw, then drawn
    // from the same layout, and measured again on every keystroke after it that
    // cannot change it.
    mutable std::array<Measured, 4> m_measuredLong;
    mutable unsigned m_uses = 0;
};

} // namespace quillfen
