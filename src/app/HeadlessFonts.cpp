#include "app/HeadlessFonts.h"

#include "app/Translations.h"

#include "picture/FontCheck.h"
#include "picture/PanelFont.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <iterator>

namespace quillfen {

namespace {

// Debian's fonts-liberation2 and fonts-noto-cjk, and the folders where an
// administrator or the user may add a face of the same name, which the system's
// configuration would see too. The alias is the system's own metric alias, which
// the picture's "Arial" goes through. The caches are the system's, so the folders
// are not scanned again. The user's folder is named in full: fontconfig reads a
// folder given with the "xdg" prefix in every one of XDG_DATA_DIRS as well, which
// brings in all of /usr/share/fonts, and with it the start-up this is here to save.
// Of the faces in those folders only the picture's two families are taken (an empty
// pattern rejects every face, an accepted one wins): Qt registers every face listed,
// and matches and sorts them all for fallbacks, where the folders also hold
// Liberation's serif and monospaced faces and Noto's serif and other regions' ones.
QByteArray configuration() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir>%1/fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <alias binding="same">
    <family>Arial</family>
    <accept><family>Liberation Sans</family></accept>
  </alias>
  <selectfont>
    <rejectfont><pattern/></rejectfont>
    <acceptfont>
      <pattern><patelt name="family"><string>%2</string></patelt></pattern>
      <pattern><patelt name="family"><string>%3</string></patelt></pattern>
    </acceptfont>
  </selectfont>
</fontconfig>
)")
        .arg(dataHome.toHtmlEscaped(), QString(PanelFont::arialMetricsFace),
             QString(PanelFont::chineseFace))
        .toUtf8();
}

constexpr const char* faces[] = {PanelFont::arialMetricsFace.data(), PanelFont::chineseFace.data()};

// The characters of one family's regular and bold faces; empty when either is missing.
FcCharSet* charactersOf(FcConfig* config, const char* family) {
    FcPattern* pattern =
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, static_cast<char*>(nullptr));
    FcObjectSet* wanted = FcObjectSetBuild(FC_WEIGHT, FC_CHARSET, static_cast<char*>(nullptr));
    FcFontSet* found = FcFontList(config, pattern, wanted);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);

    FcCharSet* characters = FcCharSetCreate();
    bool regular = false, bold = false;
    for (int i = 0; found && i < found->nfont; ++i) {
        int weight = 0;
        FcCharSet* set = nullptr;
        if (FcPatternGetInteger(found->fonts[i], FC_WEIGHT, 0, &weight) != FcResultMatch ||
            FcPatternGetCharSet(found->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch)
            continue;
        regular = regular || weight == FC_WEIGHT_REGULAR;
        bold = bold || weight == FC_WEIGHT_BOLD;
        FcCharSetMerge(characters, set, nullptr);
    }
    if (found)
        FcFontSetDestroy(found);
    if (!regular || !bold) {
        FcCharSetDestroy(characters);
        return nullptr;
    }
    return characters;
}

// A configuration of the user's own, or one named in the environment, may change
// which face "Arial" is or how faces are drawn; the window follows it, so the
// command line does too.
bool customConfiguration() {
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
        if (qEnvironmentVariableIsSet(name))
            return true;
    QString configFolder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configFolder.isEmpty())
        configFolder = QDir::homePath() + QStringLiteral("/.config");
    return QFileInfo::exists(configFolder + QStringLiteral("/fontconfig")) ||
           QFileInfo::exists(QDir::homePath() + QStringLiteral("/.fonts.conf"));
}

bool coversEverything(FcConfig* config, const QStringList& texts) {
    FcCharSet* characters[std::size(faces)] = {};
    bool covered = true;
    for (std::size_t i = 0; i < std::size(faces); ++i)
        covered = (characters[i] = charactersOf(config, faces[i])) && covered;
    for (const QString& text : texts) {
        for (const char32_t c : text.toUcs4()) {
            if (!covered)
                break;
            covered = std::any_of(std::begin(characters), std::end(characters),
                                  [c](FcCharSet* set) { return FcCharSetHasChar(set, c); });
        }
    }
    for (FcCharSet* set : characters)
        if (set)
            FcCharSetDestroy(set);
    return covered;
}

} // namespace

bool useOwnFontConfiguration(const QStringList& texts) {
    if (customConfiguration())
        return false;
    FcConfig* config = FcConfigCreate();
    const QByteArray text = configuration();
    const bool usable = FcConfigParseAndLoadFromMemory(
                            config, reinterpret_cast<const FcChar8*>(text.constData()), FcFalse) &&
                        FcConfigBuildFonts(config) && coversEverything(config, texts);
    if (usable)
        FcConfigSetCurrent(config); // takes its own reference
    FcConfigDestroy(config);
    return usable;
}

void warnAboutPictureFaces() {
    const QString warning = preparePictureFaces();
    if (!warning.isEmpty())
        std::fprintf(stderr, "quillfen: %s\n",
                     qPrintable(forTerminal("FontCheck", warning)));
}

} // namespace quillfen
