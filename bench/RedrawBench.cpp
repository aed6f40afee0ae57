// Measures composePicture against its floor, and a redraw with texts at the edit
// box's length limit against one with the template texts. The last line printed is
// "redraw/floor=R1 long/short=R2", each ratio the worst of the four engine x style
// combinations, computed from medians.

#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/JpegDecoder.h"
#include "picture/PanelFont.h"
#include "picture/PlacementTable.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace quillfen;

namespace {

constexpr qsizetype editBoxLimit = 32767;
constexpr int repetitions = 9;
const QString templateQuery = QStringLiteral("tamvek");
const QString templateSuggestions = QStringLiteral("Tamvek");

struct Combination {
    SearchEngine engine;
    PictureStyle style;
    const char* name;
};
constexpr Combination combinations[] = {
    {SearchEngine::Baidu, PictureStyle::DidYouMean, "baidu/didYouMean"},
    {SearchEngine::Google, PictureStyle::DidYouMean, "google/didYouMean"},
    {SearchEngine::Baidu, PictureStyle::NoResults, "baidu/noResults"},
    {SearchEngine::Google, PictureStyle::NoResults, "google/noResults"},
};

// A plain 659 x 127 JPEG of our own, with some structure so the decoder has work.
QByteArray backgroundJpeg() {
    QImage picture(DrawingSurface::panelSize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(15, 50, 535, 32, QColor(220, 220, 220));
    painter.fillRect(0, 0, 659, 14, QColor(200, 210, 230));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes;
}

enum class LongKind { Latin, Chinese, RightToLeft };

QString longText(LongKind kind) {
    QString text;
    text.reserve(editBoxLimit);
    const QString word = kind == LongKind::Chinese ? QStringLiteral(u"没有找到查询结果 ")
                         : kind == LongKind::Latin ? QStringLiteral(u"Tamvek quill ")
                                                   : QStringLiteral(u"Tamvek שלום 找到 مرحبا 12 ");
    while (text.size() < editBoxLimit)
        text += word;
    text.truncate(editBoxLimit);
    return text;
}

// One text run of a composition, with everything about it decided beforehand.
struct Run {
    std::shared_ptr<PanelFont> font;
    QColor colour;
    QPoint baseline;
    QString text;
};

std::shared_ptr<PanelFont> readyFont(int points, bool bold, bool underline) {
    return std::make_shared<PanelFont>(
        PanelFont::pixelHeightFor(points, DrawingSurface::defaultDpi), bold, underline);
}

// The runs that composePicture writes for the template texts.
std::vector<Run> templateRuns(const Combination& c) {
    const PlacementRecord place = placementFor(c.style, c.engine);
    const bool baidu = c.engine == SearchEngine::Baidu;
    const QColor black = DrawingSurface::colourFromRef(textBlack);
    const QColor red = DrawingSurface::colourFromRef(textRed);
    std::vector<Run> runs;
    const auto queryFont = readyFont(12, false, false);
    runs.push_back(
        {queryFont, black, {place.queryX, place.queryY + queryFont->ascent()}, templateQuery});
    int x = place.lineX;
    auto add = [&](const std::shared_ptr<PanelFont>& font, const QColor& colour,
                   const QString& text) {
        runs.push_back({font, colour, {x, place.lineY + font->ascent()}, text});
        x += font->metrics().horizontalAdvance(text);
    };
    if (c.style == PictureStyle::DidYouMean) {
        const int points = baidu ? 10 : 12;
        add(readyFont(points, baidu, true), red, templateSuggestions);
        add(readyFont(points, baidu, false), red, QStringLiteral("  "));
    } else {
        const auto font = readyFont(baidu ? 11 : 12, false, false);
        add(font, black, baidu ? baiduNoResultsHead : googleNoResultsHead);
        add(font, red, templateQuery);
        add(font, black, baidu ? baiduNoResultsTail : googleNoResultsTail);
    }
    return runs;
}

void floorBench(benchmark::State& state, Combination c) {
    const QImage background = decodeJpeg(backgroundJpeg());
    QImage target(DrawingSurface::panelSize, QImage::Format_RGB32);
    const std::vector<Run> runs = templateRuns(c);
    for (auto _ : state) {
        std::memcpy(target.bits(), background.constBits(),
                    static_cast<std::size_t>(background.sizeInBytes()));
        QPainter painter(&target);
        for (const Run& run : runs) {
            painter.setFont(run.font->font());
            painter.setPen(run.colour);
            painter.drawText(run.baseline, run.text);
        }
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void redrawBench(benchmark::State& state, Combination c, QString query, QString suggestions) {
    DrawingSurface surface;
    surface.setBackgroundPicture(backgroundJpeg());
    const PlacementRecord place = placementFor(c.style, c.engine);
    for (auto _ : state) {
        composePicture(surface, c.engine, c.style, place, query, suggestions);
        benchmark::DoNotOptimize(surface.picture().constBits());
    }
}

// Typing: the search word differs on every redraw, so its runs are rendered afresh
// each time while the rest repeat. Shown for information; not part of the ratios.
void typingBench(benchmark::State& state, Combination c) {
    DrawingSurface surface;
    surface.setBackgroundPicture(backgroundJpeg());
    const PlacementRecord place = placementFor(c.style, c.engine);
    int keystroke = 0;
    for (auto _ : state) {
        const QString query = templateQuery + QString::number(++keystroke);
        composePicture(surface, c.engine, c.style, place, query, templateSuggestions);
        benchmark::DoNotOptimize(surface.picture().constBits());
    }
}

// Keeps the median of every benchmark while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    using Run = benchmark::BenchmarkReporter::Run;
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QString longLatin = longText(LongKind::Latin);
    const QString longChinese = longText(LongKind::Chinese);
    // Right-to-left words in sight: drawn as if the whole text were laid out.
    const QString longRightToLeft = longText(LongKind::RightToLeft);
    for (const Combination& c : combinations) {
        const std::string name = c.name;
        for (benchmark::internal::Benchmark* b : {
                 benchmark::RegisterBenchmark(("floor/" + name).c_str(), floorBench, c),
                 benchmark::RegisterBenchmark(("redraw/" + name).c_str(), redrawBench, c,
                                              templateQuery, templateSuggestions),
                 benchmark::RegisterBenchmark(("longLatin/" + name).c_str(), redrawBench, c,
                                              longLatin, longLatin),
                 benchmark::RegisterBenchmark(("longChinese/" + name).c_str(), redrawBench, c,
                                              longChinese, longChinese),
                 benchmark::RegisterBenchmark(("longRightToLeft/" + name).c_str(), redrawBench, c,
                                              longRightToLeft, longRightToLeft),
                 benchmark::RegisterBenchmark(("typing/" + name).c_str(), typingBench, c),
             })
            b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    }
    benchmark::SetDefaultTimeUnit(benchmark::kMicrosecond);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double worstFloor = 0;
    double worstLong = 0;
    for (const Combination& c : combinations) {
        const std::string name = c.name;
        const double redraw = reporter.medians["redraw/" + name];
        const double floor = reporter.medians["floor/" + name];
        if (redraw <= 0 || floor <= 0)
            continue;
        worstFloor = std::max(worstFloor, redraw / floor);
        for (const char* kind : {"longLatin/", "longChinese/", "longRightToLeft/"})
            worstLong = std::max(worstLong, reporter.medians[kind + name] / redraw);
    }
    std::printf("redraw/floor=%.2f long/short=%.2f\n", worstFloor, worstLong);
    return 0;
}
