// Measures a redraw the way the window does it, side by side with a reference, in
// interleaved pairs: each round times a batch of one side, then a batch of the
// other, and the ratio of the two is taken per round, so that a slow moment of the
// machine lands on both sides alike. Prints each pair's median ratio (min-max), and
// as its last line
//   typing/plain=R1 long/short=R2 zerowidth/short=R3
// each the worst median of its group:
//   R1 typing (a new search word on every redraw) against the plain way, which
//      copies the template and calls drawText once for each run, for the four
//      templates with Latin and with Chinese texts;
//   R2 typing at the start of a 32,767-character search word against typing a
//      short one, and at the start of 32,767 characters of suggestions against
//      the same suggestions cut to the 150 characters the line can show;
//   R3 30,000 zero-width characters (U+E0041) after the no-results search word
//      against the same redraw with the short search word.

#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/JpegDecoder.h"
#include "picture/PanelFont.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace quillfen;

namespace {

constexpr qsizetype editBoxLimit = 32767;
constexpr int rounds = 21;
// Each batch runs about this long, so the clock's resolution does not matter.
constexpr double batchSeconds = 0.002;

struct Combination {
    SearchEngine engine;
    PictureStyle style;
    const char* name;
};
constexpr Combination combinations[] = {
    {SearchEngine::Baidu, PictureStyle::DidYouMean, "baidu/did-you-mean"},
    {SearchEngine::Google, PictureStyle::DidYouMean, "google/did-you-mean"},
    {SearchEngine::Baidu, PictureStyle::NoResults, "baidu/no-results"},
    {SearchEngine::Google, PictureStyle::NoResults, "google/no-results"},
};

struct Language {
    const char* name;
    QString query;
    QString suggestions;
    // What each keystroke appends; the search word cycles through them.
    QString typed;
};

// The search word of keystroke n: a different text every time, of the usual length.
QString typedWord(const Language& language, int n) {
    QString word = language.query;
    for (int i = 0; i < 3; ++i, n /= language.typed.size())
        word += language.typed.at(n % language.typed.size());
    return word;
}

using Step = std::function<void(int)>;

// The processor time of this thread: on a shared machine, time spent waiting for a
// core would otherwise land on whichever side happened to be running.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double secondsFor(const Step& step, int iterations, int& keystroke) {
    const double start = threadSeconds();
    for (int i = 0; i < iterations; ++i)
        step(keystroke++);
    return threadSeconds() - start;
}

struct Ratio {
    double median = 0;
    double min = 0;
    double max = 0;
    // Median microseconds of one redraw on each side.
    double measured = 0;
    double reference = 0;
};

// Interleaved pairs of batches; the ratio of measured to reference per round.
Ratio compare(const Step& measured, const Step& reference) {
    int keystroke = 0;
    // Warm both sides (fonts, glyph caches) and size the batches.
    int measuredIterations = 1, referenceIterations = 1;
    for (const auto& [step, iterations] :
         {std::pair{&measured, &measuredIterations}, std::pair{&reference, &referenceIterations}}) {
        secondsFor(*step, 3, keystroke);
        const double once = secondsFor(*step, 5, keystroke) / 5;
        *iterations = std::max(1, static_cast<int>(batchSeconds / std::max(once, 1e-9)));
    }
    std::vector<double> ratios, as, bs;
    for (int round = 0; round < rounds; ++round) {
        const double a = secondsFor(measured, measuredIterations, keystroke) / measuredIterations;
        const double b =
            secondsFor(reference, referenceIterations, keystroke) / referenceIterations;
        ratios.push_back(a / b);
        as.push_back(a * 1e6);
        bs.push_back(b * 1e6);
    }
    for (auto* values : {&ratios, &as, &bs})
        std::sort(values->begin(), values->end());
    const std::size_t middle = ratios.size() / 2;
    return {ratios[middle], ratios.front(), ratios.back(), as[middle], bs[middle]};
}

// The window's redraw: composePicture on a surface holding the template.
class Window {
public:
    explicit Window(const Combination& c) : m_c(c), m_place(placementFor(c.style, c.engine)) {
        m_surface.setBackgroundPicture(templateFor(c.engine, c.style));
    }
    void redraw(const QString& query, const QString& suggestions) {
        composePicture(m_surface, m_c.engine, m_c.style, m_place, query, suggestions);
        // Reading the picture ends the painting, as showing it does.
        m_surface.picture();
    }

private:
    Combination m_c;
    PlacementRecord m_place;
    DrawingSurface m_surface;
};

// The plain way: copy the decoded template, then one drawText for each visible run,
// with fonts made and fixed widths measured beforehand. Only the search word, which
// changes with every keystroke, is measured in the loop, where the line goes on
// after it.
class Plain {
public:
    Plain(const Combination& c, const QString& suggestions)
        : m_place(placementFor(c.style, c.engine)),
          m_background(decodeJpeg(templateFor(c.engine, c.style))),
          m_target(m_background.size(), QImage::Format_RGB32),
          m_didYouMean(c.style == PictureStyle::DidYouMean) {
        const bool baidu = c.engine == SearchEngine::Baidu;
        const int points = m_didYouMean ? (baidu ? 10 : 12) : (baidu ? 11 : 12);
        m_queryFont = font(12, false, false);
        m_lineFont = font(points, m_didYouMean && baidu, m_didYouMean);
        m_suggestions = suggestions;
        m_head = baidu ? baiduNoResultsHead : googleNoResultsHead;
        m_tail = baidu ? baiduNoResultsTail : googleNoResultsTail;
        m_headWidth = m_lineFont->width(m_head);
    }
    void redraw(const QString& query) {
        std::memcpy(m_target.bits(), m_background.constBits(),
                    static_cast<std::size_t>(m_background.sizeInBytes()));
        QPainter painter(&m_target);
        draw(painter, *m_queryFont, black, {m_place.queryX, m_place.queryY}, query);
        const QPoint line(m_place.lineX, m_place.lineY);
        if (m_didYouMean) {
            draw(painter, *m_lineFont, red, line, m_suggestions);
        } else {
            draw(painter, *m_lineFont, black, line, m_head);
            draw(painter, *m_lineFont, red, line + QPoint(m_headWidth, 0), query);
            const int queryWidth = m_lineFont->metrics().horizontalAdvance(query);
            draw(painter, *m_lineFont, black, line + QPoint(m_headWidth + queryWidth, 0), m_tail);
        }
    }

private:
    static std::unique_ptr<PanelFont> font(int points, bool bold, bool underline) {
        return std::make_unique<PanelFont>(
            PanelFont::pixelHeightFor(points, DrawingSurface::defaultDpi), bold, underline);
    }
    static void draw(QPainter& painter, const PanelFont& font, const QColor& colour, QPoint cell,
                     const QString& text) {
        painter.setFont(font.font());
        painter.setPen(colour);
        painter.drawText(cell + QPoint(0, font.ascent()), text);
    }

    const QColor black = DrawingSurface::colourFromRef(textBlack);
    const QColor red = DrawingSurface::colourFromRef(textRed);
    PlacementRecord m_place;
    QImage m_background;
    QImage m_target;
    bool m_didYouMean;
    std::unique_ptr<PanelFont> m_queryFont, m_lineFont;
    QString m_suggestions, m_head, m_tail;
    int m_headWidth = 0;
};

QString repeatedTo(const QString& piece, qsizetype length) {
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

void print(const char* name, const Ratio& ratio) {
    std::printf("%-44s %.2f (%.2f-%.2f)  %.1f us / %.1f us\n", name, ratio.median, ratio.min,
                ratio.max, ratio.measured, ratio.reference);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // An argument picks the pairs whose name contains it, for profiling one of them.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto wanted = [&](const QString& name) { return only.isEmpty() || name.contains(only); };

    const Language languages[] = {
        {"latin", QStringLiteral("tamvek"), QStringLiteral("Tamvek"), QStringLiteral("abcdefgh")},
        {"chinese", QStringLiteral(u"没有找到"), QStringLiteral(u"您要找"),
         QStringLiteral(u"查询结果范围内容信息")},
    };

    double typing = 0, longShort = 0, zeroWidth = 0;
    for (const Combination& c : combinations) {
        for (const Language& language : languages) {
            Window window(c);
            Plain plain(c, language.suggestions);
            const QString name = QStringLiteral("typing/plain %1 %2").arg(c.name, language.name);
            const QString longName = QStringLiteral("long/short %1 %2").arg(c.name, language.name);
            if (wanted(name)) {
                const Ratio ratio = compare(
                    [&](int n) { window.redraw(typedWord(language, n), language.suggestions); },
                    [&](int n) { plain.redraw(typedWord(language, n)); });
                print(qPrintable(name), ratio);
                typing = std::max(typing, ratio.median);
            }
            if (!wanted(longName))
                continue;

            // Typing at the start of a search word as long as the edit box takes,
            // against typing a short one. Made beforehand: the edit box holds the
            // text, the redraw only reads it.
            const QString rest = repeatedTo(language.query + QLatin1Char(' '), editBoxLimit - 3);
            std::vector<QString> longTexts;
            for (int n = 0; n < 16; ++n)
                longTexts.push_back(typedWord(language, n).right(3) + rest);
            auto longText = [&](int n) -> const QString& {
                return longTexts[std::size_t(n) % longTexts.size()];
            };
            Window shortWindow(c);
            const Ratio longRatio = compare(
                [&](int n) { window.redraw(longText(n), language.suggestions); },
                [&](int n) { shortWindow.redraw(typedWord(language, n), language.suggestions); });
            print(qPrintable(longName), longRatio);
            longShort = std::max(longShort, longRatio.median);
            if (c.style != PictureStyle::DidYouMean)
                continue;
            // Typing at the start of suggestions as long as the edit box takes. The
            // line shows a dozen words then, so the reference is the same redraw
            // with the text cut to what the line can show: what must not grow is
            // the cost of the part out of sight.
            const Ratio linesRatio =
                compare([&](int n) { window.redraw(language.query, longText(n)); },
                        [&](int n) { shortWindow.redraw(language.query, longText(n).left(150)); });
            print(qPrintable(QStringLiteral("long/shown %1 %2").arg(c.name, language.name)),
                  linesRatio);
            longShort = std::max(longShort, linesRatio.median);
        }
        const QString zeroName = QStringLiteral("zerowidth/short %1").arg(c.name);
        if (c.style == PictureStyle::NoResults && wanted(zeroName)) {
            const QString invisible = repeatedTo(QString::fromUcs4(U"\U000E0041"), 2 * 30000);
            std::vector<QString> queries;
            for (int n = 0; n < 16; ++n)
                queries.push_back(typedWord(languages[0], n) + invisible);
            Window window(c), shortWindow(c);
            const Ratio ratio =
                compare([&](int n) { window.redraw(queries[std::size_t(n) % queries.size()], {}); },
                        [&](int n) { shortWindow.redraw(typedWord(languages[0], n), {}); });
            print(qPrintable(zeroName), ratio);
            zeroWidth = std::max(zeroWidth, ratio.median);
        }
    }
    std::printf("typing/plain=%.2f long/short=%.2f zerowidth/short=%.2f\n", typing, longShort,
                zeroWidth);
    return 0;
}
