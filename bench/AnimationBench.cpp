// Measures making the whole animation of a 10-character search word at scale 1,
// as GIF and as WebP, against making its still PNG, in interleaved rounds: each
// round makes the still, the GIF and the WebP of a new word (typing never repeats
// a text), so a slow moment of the machine lands on all three alike. Prints each
// side's median milliseconds and file sizes, and as its last line
//   animate/still gif=R1 webp=R2 bytes10=N
// R1 and R2 the medians of the per-round ratios of animation to still, N the
// largest animation file of the four engine and kind choices, in bytes.
// The page before typing is encoded once per engine, kind and scale and then reused;
// a line before the last gives the ratios of the first animation of each of the
// three other templates, for which nothing was reused yet.

#include "output/PictureFormats.h"
#include "picture/Animation.h"
#include "picture/Composition.h"

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace quillfen;

namespace {

constexpr int rounds = 15;

constexpr std::pair<SearchEngine, PictureStyle> choices[] = {
    {SearchEngine::Baidu, PictureStyle::DidYouMean},
    {SearchEngine::Google, PictureStyle::DidYouMean},
    {SearchEngine::Baidu, PictureStyle::NoResults},
    {SearchEngine::Google, PictureStyle::NoResults},
};

const QString suggestions = QStringLiteral(u"测试 一下");

// Ten characters, different for every round.
QString wordOf(int round) {
    return QStringLiteral("search%1").arg(round, 4, 10, QLatin1Char('0'));
}

// Processor time of the whole process: the quantiser may use more than one thread.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double secondsFor(const std::function<QByteArray()>& make, qsizetype& bytes) {
    const double start = processSeconds();
    bytes = make().size();
    return processSeconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const auto [engine, style] = choices[0];
    const auto still = [&](const QString& word) {
        return encodePicture(drawPicture(engine, style, word, suggestions), PictureFormat::Png);
    };
    const auto gif = [&](const QString& word) {
        return encodeAnimation(animatePicture(engine, style, word, suggestions),
                               PictureFormat::Gif);
    };
    const auto webp = [&](const QString& word) {
        return encodeAnimation(animatePicture(engine, style, word, suggestions),
                               PictureFormat::Webp);
    };
    // Fonts, glyph caches and the templates' decoding, once.
    still(wordOf(9999)), gif(wordOf(9998)), webp(wordOf(9997));

    std::vector<double> firstGif, firstWebp;
    for (const auto& [e, s] : choices) {
        if (e == engine && s == style)
            continue;
        qsizetype bytes = 0;
        const QString word = wordOf(9000 + int(firstGif.size()));
        // Its template decoded and its glyphs cached, as for the still of the rounds.
        encodePicture(drawPicture(e, s, wordOf(9100), suggestions), PictureFormat::Png);
        const double pictureSeconds = secondsFor(
            [&] { return encodePicture(drawPicture(e, s, word, suggestions), PictureFormat::Png); },
            bytes);
        firstGif.push_back(secondsFor(
                               [&] {
                                   return encodeAnimation(animatePicture(e, s, word, suggestions),
                                                          PictureFormat::Gif);
                               },
                               bytes) /
                           pictureSeconds);
        firstWebp.push_back(secondsFor(
                                [&] {
                                    return encodeAnimation(animatePicture(e, s, word, suggestions),
                                                           PictureFormat::Webp);
                                },
                                bytes) /
                            pictureSeconds);
    }

    std::vector<double> stillMs, gifMs, webpMs, gifRatios, webpRatios;
    qsizetype stillBytes = 0, gifBytes = 0, webpBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString word = wordOf(round);
        const double s = secondsFor([&] { return still(word); }, stillBytes);
        const double g = secondsFor([&] { return gif(word); }, gifBytes);
        const double w = secondsFor([&] { return webp(word); }, webpBytes);
        stillMs.push_back(s * 1e3);
        gifMs.push_back(g * 1e3);
        webpMs.push_back(w * 1e3);
        gifRatios.push_back(g / s);
        webpRatios.push_back(w / s);
    }
    std::printf("still png   %7.2f ms %7lld bytes\n", median(stillMs), (long long)stillBytes);
    std::printf("gif         %7.2f ms %7lld bytes\n", median(gifMs), (long long)gifBytes);
    std::printf("webp        %7.2f ms %7lld bytes\n", median(webpMs), (long long)webpBytes);

    qsizetype largest = 0;
    for (const auto& [e, s] : choices) {
        const Animation animation = animatePicture(e, s, wordOf(0), suggestions);
        const qsizetype g = encodeAnimation(animation, PictureFormat::Gif).size();
        const qsizetype w = encodeAnimation(animation, PictureFormat::Webp).size();
        std::printf("%s/%s: %zu frames, gif %lld bytes, webp %lld bytes\n", engineName(e).data(),
                    styleName(s).data(), animation.frames.size(), (long long)g, (long long)w);
        largest = std::max({largest, g, w});
    }
    std::printf("first of a template: animate/still gif=%.2f webp=%.2f\n", median(firstGif),
                median(firstWebp));
    std::printf("animate/still gif=%.2f webp=%.2f bytes10=%lld\n", median(gifRatios),
                median(webpRatios), (long long)largest);
    return 0;
}
