#pragma once

#include "picture/TextCut.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QFont;
class QPainter;

namespace quillfen {

class PanelFont;

// The drawing panel without a widget: the off-screen picture at the client size,
// the background picture, the font, the text colour and the write position. Every
// operation draws into the picture at once and reports the rectangle it changed,
// so that a widget can show it and the same composition can run without a window.
//
// Positions, sizes and fonts are in client pixels. The picture itself may hold more
// device pixels per client pixel (the scale): the background and the text are then
// drawn at that resolution, never enlarged from a smaller picture.
class DrawingSurface {
public:
    static constexpr QSize panelSize{659, 127};
    static constexpr qreal defaultDpi = 96;

    using ChangeListener = std::function<void(const QRect&)>;

    explicit DrawingSurface(QSize clientSize = panelSize, qreal dpi = defaultDpi);
    ~DrawingSurface();
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;

    // Called with every rectangle of the client area that an operation changed.
    void setChangeListener(ChangeListener listener);

    QSize clientSize() const { return m_clientSize; }
    // Remakes the off-screen picture at the new size (at least 1 x 1), filled with
    // the background; what was drawn is discarded.
    void resize(QSize clientSize);

    // Device pixels per client pixel (1 to 4); the picture is the client size times
    // this, rounded up. Changing it remakes the off-screen picture.
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);

    // Dots per inch that turn point sizes into pixel heights for later writes.
    qreal dpi() const { return m_dpi; }
    void setDpi(qreal dpi);

    // Encoded picture bytes (JPEG) painted as background; decoded here, once.
    const QByteArray& backgroundPicture() const { return m_backgroundBytes; }
    // Stores the bytes and remakes the off-screen picture filled with the
    // background, also when the bytes are the same as before. The sharper pictures,
    // if any, are the same picture drawn at 2, 3, ... times the resolution; at a
    // scale above 1 the one that needs no enlarging is painted in its place, laid
    // out as the picture itself.
    void setBackgroundPicture(const QByteArray& bytes, const QList<QByteArray>& sharper = {});

    // Fills what the background picture does not cover; changing it remakes the
    // off-screen picture.
    QColor backgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(const QColor& colour);

    // Where a picture of the given size goes in the client area: centred, shrunk
    // proportionally when larger, never enlarged, every quotient truncated.
    static QRect pictureLayout(QSize client, QSize picture);

    // A Windows colour reference: red in the low byte, then green, then blue. The
    // composition's colours are given in this form (204 is its red), as the
    // pictures' design states them.
    quint32 textColour() const { return m_textColour; }
    void setTextColour(quint32 colourRef);
    static QColor colourFromRef(quint32 colourRef);

    int fontSize() const { return m_fontSize; }
    bool fontBold() const { return m_fontBold; }
    bool fontUnderline() const { return m_fontUnderline; }
    void setFontSize(int points);
    void setFontBold(bool bold);
    void setFontUnderline(bool underline);
    // The font that the next write uses.
    const QFont& font() const;
    int fontPixelHeight() const;

    // Exact, also after a write that ran far past the right edge.
    QPoint writePosition() const;
    void setWritePosition(int x, int y);
    // Whether a write at the write position in the current font could still change
    // the picture; false once the line has run past the right edge.
    bool writePositionInSight() const;

    // Repaints everything with the background and sets the write position to (0, 0).
    void clear();
    // Draws the text with the top-left of its character cell at the write position,
    // then moves the write position right by the text's width.
    void write(const QString& text);
    // Draws the text with the top-left of its character cell at (x, y).
    void writeAt(int x, int y, const QString& text);

    // Paints a rectangle of the client area in one colour: a caret, or a part of the
    // background covered with its own ground. clear() takes it away like any text.
    void fillRect(const QRect& rect, const QColor& colour);

    // The picture's pixels that a rectangle of client pixels covers, rounded outwards
    // and within the picture.
    QRect toDevice(const QRect& rect) const;

    // The background and everything drawn since the last clear or remake, at the
    // scale (its devicePixelRatio says which).
    const QImage& picture() const;

private:
    struct FontKey {
        int pixelHeight = 0;
        bool bold = false;
        bool underline = false;
        friend auto operator<=>(const FontKey&, const FontKey&) = default;
    };
    // Text written after the line ran out of sight: it draws nothing, and its width
    // is measured only if someone asks for the write position.
    struct OwedWidth {
        QString text;
        std::shared_ptr<const PanelFont> font;
    };

    void chooseFont();
    // Draws what of the text can reach the picture. Returns the text's width, or
    // -1 when a long text was not measured whole because it ran out of sight.
    // Typed: the text as written, not one made shorter from it here.
    int drawText(int x, int y, const QString& text, const PanelFont& font, bool mayBeThin = true,
                 bool typed = true);
    // The shortest prefix that, drawn alone, covers everything of the text that
    // reaches the picture (the whole text when it cannot be cut), and its width.
    // When it may be thin, -1 as soon as the text shows invisible characters two or
    // more in a row.
    std::pair<qsizetype, int> visiblePrefix(int x, const QString& text, const PanelFont& font,
                                            bool mayBeThin) const;
    // For a text of right-to-left letters alone: where the shortest suffix starts
    // that covers what reaches the picture, and its width.
    std::pair<qsizetype, int> visibleSuffix(int x, const QString& text,
                                            const PanelFont& font) const;
    void paintText(int x, int y, const QString& text, const PanelFont& font, int width);
    // Remembers a device rectangle drawn on, for clear(), and reports it.
    void markDrawn(const QRect& changed);
    // One painter serves the writes between two reads of the picture; it ends
    // before anyone else sees the picture, so copies of it never change later.
    QPainter& painter();
    void endPainting() const;
    QRect toClient(const QRect& deviceRect) const;
    QImage sharpestBackground() const;
    void remakeBackground();
    void remakePicture();
    void notify(const QRect& rect) const;

    QSize m_clientSize;
    qreal m_scale = 1;
    QImage m_picture;
    // The picture with only the background painted, so that clear() is a copy.
    QImage m_backgroundFrame;
    // Device rectangles drawn on since the picture last showed only the background.
    std::vector<QRect> m_drawn;
    QByteArray m_backgroundBytes;
    QList<QByteArray> m_sharperBytes;
    QImage m_decoded;
    QColor m_backgroundColour;
    qreal m_dpi = defaultDpi;
    quint32 m_textColour = 0;
    int m_fontSize = 12;
    bool m_fontBold = false;
    bool m_fontUnderline = false;
    // The one cache: a font is built once for each height, weight and underline
    // (a composition uses at most three), holding the widths of the last four short
    // texts measured in it; fonts and widths are forgotten all at once past 32 fonts.
    std::map<FontKey, std::shared_ptr<const PanelFont>> m_fonts;
    std::shared_ptr<const PanelFont> m_font;
    QPoint m_writePosition;
    std::vector<OwedWidth> m_owed;
    // The passes over a long text's whole length, for the keystrokes at its end.
    RememberedPass m_marksPass{withoutExcessMarks, isPlainForMarks};
    RememberedPass m_controlsPass{withoutOverflowingControls, isPlainForControls};
    mutable std::unique_ptr<QPainter> m_painter;
    ChangeListener m_listener;
};

} // namespace quillfen
