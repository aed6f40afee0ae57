// When the command line may take its short font start-up. Without an application
// object, as the command line calls it; the pictures it leads to are compared with
// the window's in tst_headlessrender.
#include "app/HeadlessFonts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fontconfig/fontconfig.h>

using namespace quillfen;

namespace {

// True only when both the Liberation Sans Bold file and the Noto Sans CJK Bold collection sit at
// these fixed paths. Each test skips otherwise, so on a system with the faces installed elsewhere
// none of them runs.
bool debianFacesInstalled() {
    return QFile::exists(
               QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf")) &&
           QFile::exists(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"));
}

} // namespace

class HeadlessFontsTest : public QObject {
    Q_OBJECT

private slots:
    void takenOnlyWhenBothFacesCoverTheTexts_data();
    void takenOnlyWhenBothFacesCoverTheTexts();
    void notTakenUnderAConfigurationOfItsOwn();
    void readsOnlyThePictureFacesAndTheUsersFolders();
    void listsOnlyThePictureFamilies();
};

// Each row's text goes into the list beside "Tamvek", so the expected result is for the whole
// list. An empty text counts as covered. One character that the row names put outside the faces is
// enough to turn the whole list down.
void HeadlessFontsTest::takenOnlyWhenBothFacesCoverTheTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("Latin") << "Tamvek ﬁ Äö" << true;
    QTest::newRow("Chinese") << "测试，“秋芬”。" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("Arabic") << "tamvek مرحبا" << false;
    QTest::newRow("emoji outside the BMP") << "tamvek 😀" << false;
    // Built from UCS-4 because the tag character lies beyond U+FFFF and becomes a surrogate pair
    // in the QString.
    QTest::newRow("tag character") << QString::fromUcs4(U"a\U000E0041") << false;
}

// Runs before any application object exists, as the command line calls it.
void HeadlessFontsTest::takenOnlyWhenBothFacesCoverTheTexts() {
    QFETCH(QString, text);
    QFETCH(bool, taken);
    if (!debianFacesInstalled())
        QSKIP("the faces are not where Debian installs them");
    QCOMPARE(useOwnFontConfiguration({QStringLiteral("Tamvek"), text}), taken);
}

// The window follows such a configuration, so the command line must too.
void HeadlessFontsTest::notTakenUnderAConfigurationOfItsOwn() {
    if (!debianFacesInstalled())
        QSKIP("the faces are not where Debian installs them");
    const QStringList texts{QStringLiteral("Tamvek")};
    // Without the overrides below, the short start-up is taken, so the refusals that follow come
    // from the environment alone.
    QVERIFY(useOwnFontConfiguration(texts));

    // Any FONTCONFIG_FILE counts as a configuration of its own, even this system path. It is set
    // only around this one call.
    qputenv("FONTCONFIG_FILE", "/etc/fonts/fonts.conf");
    QVERIFY(!useOwnFontConfiguration(texts));
    qunsetenv("FONTCONFIG_FILE");

    QTemporaryDir home;
    // An empty fontconfig folder in the user's configuration home is enough to refuse.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("fontconfig")));
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const bool taken = useOwnFontConfiguration(texts);
    // Restored before QVERIFY, which returns at once on failure and would otherwise leave
    // XDG_CONFIG_HOME naming a folder removed with the temporary directory.
    before.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", before);
    QVERIFY(!taken);
}

// The short start-up is short because it leaves the rest of /usr/share/fonts alone.
void HeadlessFontsTest::readsOnlyThePictureFacesAndTheUsersFolders() {
    if (!debianFacesInstalled())
        QSKIP("the faces are not where Debian installs them");
    QTemporaryDir home;
    // Both variables move the user's folders into the temporary home, so the folder expected in
    // the list below is known. Only data/fonts is created.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("data/fonts")));
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME"), cacheBefore = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    const bool taken = useOwnFontConfiguration({QStringLiteral("Tamvek")});
    dataBefore.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", dataBefore);
    cacheBefore.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cacheBefore);
    QVERIFY(taken);

    QStringList folders;
    // Passing nullptr reads the current configuration, the one the call just installed. The list
    // must be freed with FcStrListDone.
    FcStrList* list = FcConfigGetFontDirs(nullptr);
    while (const FcChar8* folder = FcStrListNext(list))
        folders += QString::fromUtf8(reinterpret_cast<const char*>(folder));
    FcStrListDone(list);
    QVERIFY2(folders.contains(home.path() + QStringLiteral("/data/fonts")), qPrintable(folders.join(' ')));
    // A folder passes only if it starts with one of these prefixes, so subfolders count. Any other
    // part of /usr/share/fonts fails, with its path as the message.
    for (const QString& folder : folders)
        QVERIFY2(folder.startsWith(QLatin1String("/usr/share/fonts/truetype/liberation2")) ||
                     folder.startsWith(QLatin1String("/usr/share/fonts/opentype/noto")) ||
                     folder.startsWith(QLatin1String("/usr/local/share/fonts")) ||
                     folder.startsWith(home.path()) ||
                     folder == QDir::homePath() + QStringLiteral("/.fonts"),
                 qPrintable(folder));
}

// Qt registers, matches and sorts every face the configuration lists; the folders
// hold Liberation's serif and monospaced faces and Noto's serif and other regions'.
void HeadlessFontsTest::listsOnlyThePictureFamilies() {
    if (!debianFacesInstalled())
        QSKIP("the faces are not where Debian installs them");
    QVERIFY(useOwnFontConfiguration({QStringLiteral("Tamvek 图片")}));
    // An empty pattern matches every face the configuration lists, and the object set asks only
    // for family names.
    FcPattern* all = FcPatternCreate();
    FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    FcFontSet* found = FcFontList(nullptr, all, family);
    QStringList families;
    for (int i = 0; found && i < found->nfont; ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(found->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
            families += QString::fromUtf8(reinterpret_cast<const char*>(name));
    }
    FcFontSetDestroy(found);
    FcObjectSetDestroy(family);
    FcPatternDestroy(all);
    // Many faces share a family, and sorting makes the comparison independent of fontconfig's
    // order.
    families.removeDuplicates();
    families.sort();
    QCOMPARE(families, (QStringList{QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Noto Sans CJK SC")}));
}

QTEST_APPLESS_MAIN(HeadlessFontsTest)
#include "tst_headlessfonts.moc"
