#include "picture/PanelFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <cmath>

namespace quillfen {

namespace {

// Faces with Simplified Chinese glyph forms, most likely first. Naming one matters:
// left to itself, fontconfig picks Japanese forms of the shared characters whenever
// the locale is not Chinese (LANG=C, for one).
constexpr const char* simplifiedChineseFaces[] = {
    PanelFont::chineseFace.data(),
    "Source Han Sans SC",
    "Source Han Sans CN",
    "WenQuanYi Micro Hei",
    "WenQuanYi Zen Hei",
    "Microsoft YaHei",
    "SimSun",
};

QString latinFamily() {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(PanelFont::faceName, Qt::CaseInsensitive))
        return QString(PanelFont::faceName);
    // "Arial" is usually only a fontconfig alias (of Liberation Sans, whose metrics are
    // Arial's). In a family list (QFont::setFamilies, Qt 6.4) the alias is skipped and
    // everything is drawn in the next family, so name what it resolves to.
    return QFontInfo(QFont(QString(PanelFont::faceName))).family();
}

} // namespace

PanelFont::PanelFont(int pixelHeight, bool bold, bool underline)
    : m_pixelHeight(pixelHeight), m_metrics(QFont()) {
    m_font.setFamilies(families());
    m_font.setPixelSize(qMax(1, pixelHeight));
    m_font.setWeight(bold ? QFont::Bold : QFont::Normal);
    m_font.setUnderline(underline);
    m_font.setItalic(false);
    m_font.setStrikeOut(false);
    // Explicit hinting: left to its default, Qt 6.4's fontconfig database turns
    // hinting off as soon as high-DPI scaling is active, which would change the
    // advances, and so the saved picture, with the desktop's scale factor.
    m_font.setHintingPreference(QFont::PreferFullHinting);
    // The picture is a file, not a view on this screen: no colour fringes.
    m_font.setStyleStrategy(
        QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    // The templates and the placement table were laid out for Windows' plain text
    // output, which does not kern: widths are sums of advances there, and only so
    // does the second line start where the caption leaves room for it.
    m_font.setKerning(false);
    m_metrics = QFontMetrics(m_font);
    m_ascent = m_metrics.ascent();
    m_height = m_metrics.height();
}

int PanelFont::pixelHeightFor(int points, qreal dpi) {
    return static_cast<int>(std::lround(points * dpi / 72.0));
}

namespace {

constexpr qsizetype longestShort = 64;

// One line of the text, laid out as QFontMetrics and QPainter::drawText do it; none
// when the text holds a line break, which a layout would obey and they do not.
std::shared_ptr<const QTextLayout> layOut(const QString& text, const QFont& font) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    // Kept shaped for drawing.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setPosition({0, 0});
    layout->endLayout();
    if (layout->lineCount() != 1 || line.textLength() != text.size())
        return nullptr;
    return layout;
}

} // namespace

int PanelFont::advance(const QString& text) const {
    // QFontMetrics stops at U+009C, which it takes for the end of one of several
    // alternative texts; QPainter::drawText draws on past it, so a layout measures.
    if (text.contains(QChar(0x9C))) {
        if (const auto layout = layOut(text, m_font))
            return qRound(layout->lineAt(0).horizontalAdvance());
    }
    return m_metrics.horizontalAdvance(text);
}

int PanelFont::width(const QString& text) const {
    // What shows of an ordinary text on a line is far shorter. A longer one (marks
    // stacked on every letter, a text that cannot be cut) is measured as it is and
    // nothing of it is kept: the layouts of a few such texts would hold megabytes.
    constexpr qsizetype longestRemembered = 1024;
    if (text.size() > longestRemembered)
        return advance(text);
    const bool isLong = text.size() > longestShort;
    auto& remembered = isLong ? m_measuredLong : m_measured;
    // The least recently used slot gives way.
    Measured* oldest = &remembered.front();
    for (Measured& measured : remembered) {
        if (measured.lastUse != 0 && measured.text == text) {
            measured.lastUse = ++m_uses;
            return measured.width;
        }
        if (measured.lastUse < oldest->lastUse)
            oldest = &measured;
    }
    // Underlined, a layout draws one line under the whole text where QPainter draws
    // one under each font's part.
    auto layout = isLong && !m_font.underline() ? layOut(text, m_font) : nullptr;
    const int width = layout ? qRound(layout->lineAt(0).horizontalAdvance()) : advance(text);
    *oldest = {text, width, ++m_uses, std::move(layout)};
    return width;
}

void PanelFont::draw(QPainter& painter, QPoint baselineStart, const QString& text) const {
    if (text.size() > longestShort) {
        for (const Measured& measured : m_measuredLong) {
            if (measured.layout && measured.text == text) {
                const QTextLine line = measured.layout->lineAt(0);
                measured.layout->draw(&painter, QPointF(baselineStart) - QPointF(0, line.ascent()));
                return;
            }
        }
    }
    painter.drawText(baselineStart, text);
}

const QStringList& PanelFont::families() {
    static const QStringList list = [] {
        QStringList result{latinFamily()};
        const QStringList installed = QFontDatabase::families();
        for (const char* face : simplifiedChineseFaces) {
            if (installed.contains(QLatin1StringView(face), Qt::CaseInsensitive)) {
                result.append(QString::fromLatin1(face));
                break;
            }
        }
        return result;
    }();
    return list;
}

} // namespace quillfen
