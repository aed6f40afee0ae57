// The composition of a picture from any pair of texts the edit boxes could hold.
// The first byte chooses engine and style; the rest, as UTF-8, is the search word,
// then after the first newline the suggestion words.
#include "picture/Composition.h"

#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>

namespace {

// The edit boxes' limit.
constexpr qsizetype editBoxLimit = 32767;

// Under libFuzzer; the corpus replay makes its own in main().
void startApplication() {
    if (QGuiApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz_composition";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* const app = new QGuiApplication(argc, argv);
    (void)app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startApplication();
    if (size == 0)
        return 0;
    using namespace quillfen;
    const auto engine = data[0] & 1 ? SearchEngine::Google : SearchEngine::Baidu;
    const auto style = data[0] & 2 ? PictureStyle::NoResults : PictureStyle::DidYouMean;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const QString query = text.left(newline < 0 ? text.size() : newline).left(editBoxLimit);
    const QString suggestions = newline < 0 ? QString() : text.mid(newline + 1).left(editBoxLimit);
    const QImage picture = drawPicture(engine, style, query, suggestions, 1 + (data[0] >> 2) % 2);
    return picture.isNull() ? -1 : 0;
}
