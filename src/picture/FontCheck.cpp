/*
 * Makes the picture's Latin and Chinese faces usable before drawing, and returns a warning when
 * they had to be loaded from files or are absent. preparePictureFaces loads files only for faces
 * the font database does not already list. When Qt does not resolve "Arial" to itself or to the
 * Latin face, it maps that name onto the Latin face. It then judges the result from
 * PanelFont::families(); a missing face outranks having loaded from files.
 */
#include "picture/FontCheck.h"

#include "picture/PanelFont.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace quillfen {

namespace {

const QString latinFace(PanelFont::arialMetricsFace);
const QString chineseFace(PanelFont::chineseFace);

// Where fonts-liberation2 and fonts-noto-cjk put the faces.
constexpr const char* latinFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
};
constexpr const char* chineseFiles[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
};

// Tries every file that exists and reports true if at least one was added, so a partly successful
// load still counts.
template <std::size_t N> bool load(const char* const (&files)[N]) {
    bool loaded = false;
    for (const char* file : files)
        if (QFile::exists(QString::fromLatin1(file)))
            loaded |= QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0;
    return loaded;
}

} // namespace

QString preparePictureFaces() {
    const QStringList installed = QFontDatabase::families();
    bool loaded = false;
    // Skipped when either the metric face or the name it stands for is already installed.
    if (!installed.contains(latinFace) && !installed.contains(QString(PanelFont::faceName)))
        loaded |= load(latinFiles);
    if (!installed.contains(chineseFace))
        loaded |= load(chineseFiles);
    // Without fontconfig's aliases nothing says that Arial's metrics are Liberation Sans's.
    const QString arial(PanelFont::faceName);
    // QFontInfo gives the family Qt actually matched for the name.
    const QString resolved = QFontInfo(QFont(arial)).family();
    if (resolved != arial && resolved != latinFace)
        QFont::insertSubstitution(arial, latinFace);

    const QStringList faces = PanelFont::families();
    // value(0) returns a default QString on an empty list, which matches neither name, so no
    // families at all means the Latin face is missing.
    const bool latinMissing = faces.value(0) != arial && faces.value(0) != latinFace;
    // Any second entry counts as the Chinese face, whatever its name.
    const bool chineseMissing = faces.size() < 2;
    // Whole sentences, so that each is one entry of the catalogue.
    if (latinMissing && chineseMissing)
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "FontCheck", "warning: the picture's fonts are missing (Liberation Sans for \"Arial\", "
                         "a Simplified Chinese face); its text is drawn with whatever fonts there "
                         "are"));
    if (latinMissing)
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "FontCheck", "warning: the picture's fonts are missing (Liberation Sans for \"Arial\"); "
                         "its text is drawn with whatever fonts there are"));
    if (chineseMissing)
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "FontCheck", "warning: the picture's fonts are missing (a Simplified Chinese face); its "
                         "text is drawn with whatever fonts there are"));
    // Reached only when both faces resolved.
    if (loaded)
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "FontCheck", "warning: the font configuration does not list the picture's fonts; they "
                         "were loaded from their files"));
    return {};
}

} // namespace quillfen
