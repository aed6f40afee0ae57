#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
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
class TextSprites;
struct TextSprite;

// The drawing panel without a widget: the off-screen picture at the client size,
// the background picture, the font, the text colour and the write position. Every
// operation draws into the picture at once and reports the rectangle it changed,
// so that a widget can show it and the same composition can run without a window.
class DrawingSurface {
public:
    static constexpr QSize panelSize{659, 127};
    static constexpr qreal defaultDpi = 96;

    using ChangeListener = std::function<void(const QRect&)>;

    explicit DrawingSurface(QSize clientSize = panelSize, qreal dpi = defaultDpi);
    ~DrawingSurface();
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;

    // Called with every rectangle of the picture that an operation changed.
    void setChangeListener(ChangeListener listener);

    QSize clientSize() const { return m_picture.size(); }
    // Remakes the off-screen picture at the new size (at least 1 x 1), filled with
    // the background; what was drawn is discarded.
    void resize(QSize clientSize);

    // Dots per inch that turn point sizes into pixel heights for later writes.
    qreal dpi() const { return m_dpi; }
    void setDpi(qreal dpi);

    // Encoded picture bytes (JPEG) painted as background; decoded here, once.
    const QByteArray& backgroundPicture() const { return m_backgroundBytes; }
    // Stores the bytes and remakes the off-screen picture filled with the
    // background, also when the bytes are the same as before.
    void setBackgroundPicture(const QByteArray& bytes);
    // The decoded background; null when no bytes are set or they do not decode.
    const QImage& decodedBackground() const { return m_decoded; }

    // Fills what the background picture does not cover; changing it remakes the
    // off-screen picture.
    QColor backgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(const QColor& colour);

    // Where a picture of the given size goes in the client area: centred, shrunk
    // proportionally when larger, never enlarged, every quotient truncated.
    static QRect pictureLayout(QSize client, QSize picture);

    // A Windows colour reference: red in the low byte, then green, then blue.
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

    // The background and everything drawn since the last clear or remake.
    const QImage& picture() const;

private:
    struct FontKey {
        int pixelHeight = 0;
        bool bold = false;
        bool underline = false;
        friend auto operator<=>(const FontKey&, const FontKey&) = default;
    };
    // Text written past the right edge (or on a row outside the picture), whose
    // width is measured only when someone asks for the write position.
    struct PendingWidth {
        QString text;
        std::shared_ptr<const PanelFont> font;
    };

    const std::shared_ptr<const PanelFont>& currentFont() const;
    // Draws what of the text can reach the picture. Returns the text's width, or
    // -1 when a long text was not measured whole because it ran out of sight.
    int drawText(int x, int y, const QString& text, const PanelFont& font);
    // How many leading characters, drawn alone, cover everything of the text that
    // reaches the picture; the whole length when the text cannot be cut.
    qsizetype visiblePrefix(int x, const QString& text, const PanelFont& font) const;
    void paintText(int x, int y, const QString& text, const PanelFont& font);
    // For a long text: laid out whole, rasterised only where it lands in the picture.
    void paintVisiblePart(int x, int y, const QString& text, const PanelFont& font);
    void blend(QPoint cell, const TextSprite& sprite);
    // One painter serves the writes between two reads of the picture; it ends
    // before anyone else sees the picture, so copies of it never change later.
    QPainter& painter();
    void endPainting() const;
    void remakeBackground();
    void remakePicture();
    void notify(const QRect& rect) const;

    const std::unique_ptr<TextSprites> m_sprites;
    QImage m_picture;
    // The client area with only the background painted, so that clear() is a copy.
    QImage m_backgroundFrame;
    QByteArray m_backgroundBytes;
    QImage m_decoded;
    QColor m_backgroundColour;
    qreal m_dpi = defaultDpi;
    quint32 m_textColour = 0;
    int m_fontSize = 12;
    bool m_fontBold = false;
    bool m_fontUnderline = false;
    mutable QPoint m_writePosition;
    mutable std::vector<PendingWidth> m_pendingWidths;
    mutable std::map<FontKey, std::shared_ptr<const PanelFont>> m_fonts;
    mutable std::shared_ptr<const PanelFont> m_currentFont;
    mutable std::unique_ptr<QPainter> m_painter;
    ChangeListener m_listener;
};

} // namespace quillfen
