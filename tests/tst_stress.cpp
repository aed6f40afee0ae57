// Twenty thousand keystrokes of hostile text into both boxes, mixed with engine and
// style switches: the picture must always equal a fresh composition of the same
// state, and memory must not grow with the number of redraws. The generator is
// seeded (QUILLFEN_STRESS_SEED) so that a failure can be replayed.
#include "app/SharedState.h"
#include "picture/Composition.h"
#include "picture/DrawingSurface.h"
#include "picture/PlacementTable.h"
#include "picture/TemplatePictures.h"
#include "ui/DrawingPanel.h"
#include "ui/EditBox.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>
#include <unistd.h>

using namespace quillfen;

namespace {

// /proc/self/statm gives sizes in pages, with the resident set second. Multiplying by the page
// size in KiB turns 5000 pages of 4096 bytes into 20000 KiB. Returns -1 where the file cannot be
// opened.
long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Pieces of text that break naive text handling.
const QStringList& hostilePieces() {
    // Built once on the first call and shared by every step.
    static const QStringList pieces{
        QStringLiteral("a"),
        QStringLiteral("Z"),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("测"),
        QStringLiteral("试"),
        QStringLiteral("，"),
        QStringLiteral("“"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),                             // emoji, outside the BMP
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"), // joined emoji
        QString::fromUtf8("\xF0\xA0\x80\x80"),                             // CJK extension B
        QStringLiteral("مرحبا"),
        QStringLiteral("שלום"),                 // right-to-left scripts
        QString::fromUtf8("e\xCC\x81\xCC\xA7"), // combining marks
        QString::fromUtf8("\xE2\x80\xAE"),      // right-to-left override
        QStringLiteral("\t"),
        QString(QChar(0x01)),
        QString(QChar(0x7F)),
        QString(QChar(0xFEFF)),
        QStringLiteral("\""),
        QStringLiteral("%s%n"),
    };
    return pieces;
}

} // namespace

class StressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { buildPlacementTable(); }
    void randomKeystrokesKeepThePictureExact();
};

void StressTest::randomKeystrokesKeepThePictureExact() {
    // An unset variable gives the built-in default; both values are printed below so that a
    // failing run can be repeated with them.
    const quint32 seed = qEnvironmentVariableIsSet("QUILLFEN_STRESS_SEED")
                             ? quint32(qEnvironmentVariableIntValue("QUILLFEN_STRESS_SEED"))
                             : 20261213u;
    const int keystrokes = qEnvironmentVariableIsSet("QUILLFEN_STRESS_KEYSTROKES")
                               ? qEnvironmentVariableIntValue("QUILLFEN_STRESS_KEYSTROKES")
                               : 20000;
    qInfo("seed %u, %d keystrokes", seed, keystrokes);
    QRandomGenerator random(seed);

    MainWindow window;
    window.showAndFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* query = window.findChild<QLineEdit*>(QStringLiteral("编辑框_搜索词"));
    auto* suggestions = window.findChild<QLineEdit*>(QStringLiteral("编辑框_下方词"));
    const QList<QRadioButton*> radios = window.findChildren<QRadioButton*>();
    const auto* panel = window.findChild<DrawingPanel*>(QStringLiteral("画板"));
    // Four radio buttons, for the two engines and the two styles, all clicked at random below.
    QVERIFY(query && suggestions && radios.size() == 4 && panel);

    // One surface serves as the reference for every step; it is given its background again before
    // each composition.
    DrawingSurface fresh;
    // 5000 + 7 + 3000 = 8007 characters: a long run with no spaces, then CJK text.
    const QString longLine = QString(5000, QLatin1Char('w')) + QStringLiteral(" 很长的一行 ") +
                             QString(3000, QChar(0x6D4B));
    long residentAfterWarmUp = 0;

    for (int step = 1; step <= keystrokes; ++step) {
        // The suggestions box is picked half the time, and only while it is visible, that is, in
        // the did-you-mean style.
        QLineEdit* box = suggestions->isVisible() && random.bounded(2) ? suggestions : query;
        // Out of 100 draws: 70 typed pieces, 15 editing keys, 3 pastes, 2 copy checks, 2 undos and
        // 8 radio clicks.
        const int kind = int(random.bounded(100));
        if (kind < 70) {
            const QString text = hostilePieces().at(int(random.bounded(hostilePieces().size())));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(box, &press);
        } else if (kind < 85) {
            static const Qt::Key editing[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left,
                                              Qt::Key_Right,     Qt::Key_Home,   Qt::Key_End};
            QTest::keyClick(box, editing[random.bounded(6)]);
        } else if (kind < 88) {
            // A paste of a very long line, or the box filled to its own limit.
            QApplication::clipboard()->setText(random.bounded(2) ? longLine
                                                                 : QString(40000, QChar(0x8BD5)));
            box->setFocus();
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else if (kind < 90) {
            // The whole text, however long, goes out through select-all and copy.
            QApplication::clipboard()->clear();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            if (QApplication::clipboard()->text() != wholeText(box))
                QFAIL(qPrintable(QStringLiteral("step %1 (seed %2): select-all and copy took %3 "
                                                "of %4 characters")
                                     .arg(step)
                                     .arg(seed)
                                     .arg(QApplication::clipboard()->text().size())
                                     .arg(wholeText(box).size())));
            // The whole text is still selected, so the backspace empties the box.
            QTest::keyClick(box, Qt::Key_Backspace);
        } else if (kind < 92) {
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier); // undo
        } else {
            radios.at(int(random.bounded(radios.size())))->click();
        }

        // After every step the reference is rebuilt from the same globals and from both boxes'
        // whole text, so a difference is caught at the step that caused it.
        fresh.setBackgroundPicture(templateFor(g_engine, g_style));
        composePicture(fresh, g_engine, g_style, placementFor(g_style, g_engine), wholeText(query),
                       wholeText(suggestions));
        if (panel->surface().picture() != fresh.picture())
            QFAIL(qPrintable(QStringLiteral("step %1 (seed %2): the picture differs from a fresh "
                                            "composition")
                                 .arg(step)
                                 .arg(seed)));
        // The baseline is taken at step 1000, so startup allocations and first-use caches are not
        // counted as growth.
        if (step == 1000)
            residentAfterWarmUp = residentKiB();
    }

    const long residentAtEnd = residentKiB();
    qInfo("resident memory: %ld KiB after 1000 keystrokes, %ld KiB after %d", residentAfterWarmUp,
          residentAtEnd, keystrokes);
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks resident in its quarantine (256 MB) on
    // purpose, so resident memory says nothing here; LeakSanitizer checks this build.
    QSKIP("resident memory is not comparable under AddressSanitizer");
#endif
    // With fewer than 1000 keystrokes no baseline was taken, so the check is skipped. 10 * 1024
    // KiB is the 10 MB limit.
    if (keystrokes >= 1000)
        QVERIFY2(residentAtEnd - residentAfterWarmUp < 10 * 1024,
                 "resident memory grew by 10 MB or more");
}

QTEST_MAIN(StressTest)
#include "tst_stress.moc"
