// The two link labels: which address a mouse release opens, and which it never does.
#include "app/SharedState.h"
#include "output/MakerLinks.h"
#include "ui/MainWindow.h"

#include <QLabel>
#include <QTest>

using namespace quillfen;

// Tests for the two maker link labels; a stub opener stands in for the system one, so no browser
// is ever started.
class MakerLinksTest : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once before all test functions, so the placement table exists before any
    // MainWindow is built.
    void initTestCase() { buildPlacementTable(); }
    void addresses();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void releasesOverTheLabels_data();
    void releasesOverTheLabels();
    void noBrowserChangesNothing();
};

void MakerLinksTest::addresses() {
    // The site address keeps its query through both toString() and query(), while the second
    // address has none.
    QVERIFY(siteAddress().toString().endsWith(QLatin1String("/?qvbn")));
    QCOMPARE(siteAddress().query(), QStringLiteral("qvbn"));
    QVERIFY(!microblogAddress().hasQuery());
    // linkLabelText drops the scheme; a bare slash path goes with its query, so only the host
    // shows, while a real path such as /tamvek stays after the host.
    QCOMPARE(linkLabelText(QUrl(QStringLiteral("https://www.tamvek.example/?qvbn"))),
             QStringLiteral("www.tamvek.example"));
    QCOMPARE(linkLabelText(QUrl(QStringLiteral("https://weibo.example/tamvek"))),
             QStringLiteral("weibo.example/tamvek"));
}

// Scheme case does not matter, but file, javascript, scheme-less and empty addresses must never
// reach the opener.
void MakerLinksTest::onlyWebAddressesOpen_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://www.tamvek.example/?qvbn" << true;
    QTest::newRow("http") << "http://weibo.example/tamvek" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://www.tamvek.example/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no scheme") << "www.tamvek.example" << false;
    QTest::newRow("empty") << "" << false;
}

void MakerLinksTest::onlyWebAddressesOpen() {
    QFETCH(QString, address);
    QFETCH(bool, opened);
    QList<QUrl> seen;
    // The lambda replaces the system opener and records each URL it is handed; returning true
    // reports success.
    openWebAddress(QUrl(address), [&](const QUrl& url) {
        seen << url;
        return true;
    });
    // Counting calls also checks that an allowed address is opened exactly once, not retried.
    QCOMPARE(seen.size(), opened ? 1 : 0);
}

// The button is stored as an int and cast back to Qt::MouseButton in the test; right releases
// expect no address.
void MakerLinksTest::releasesOverTheLabels_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<QUrl>>("expected");
    const QList<QUrl> none;
    QTest::newRow("site, left") << "Tamvek软件地址" << int(Qt::LeftButton)
                                << QList<QUrl>{siteAddress()};
    QTest::newRow("microblog, left")
        << "微博地址" << int(Qt::LeftButton) << QList<QUrl>{microblogAddress()};
    QTest::newRow("site, right") << "Tamvek软件地址" << int(Qt::RightButton) << none;
    QTest::newRow("microblog, right") << "微博地址" << int(Qt::RightButton) << none;
}

void MakerLinksTest::releasesOverTheLabels() {
    QFETCH(QString, label);
    QFETCH(int, button);
    QFETCH(QList<QUrl>, expected);

    MainWindow window;
    QList<QUrl> opened;
    // The opener is replaced before the window is shown, so no click can reach a real browser.
    window.setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    window.showAndFocus();
    auto* link = window.findChild<QLabel*>(label);

    // Every release opens the address again; nothing is remembered between them.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(link, Qt::MouseButton(button), {}, QPoint(5, 5));
    // Three left releases must give the address three times in order; for right releases expected
    // is empty, so expectedAll stays empty too.
    QList<QUrl> expectedAll;
    for (int i = 0; i < 3; ++i)
        expectedAll << expected;
    QCOMPARE(opened, expectedAll);
}

// An opener that reports failure must leave the window shown and add no redraw to the count taken
// after showAndFocus.
void MakerLinksTest::noBrowserChangesNothing() {
    MainWindow window;
    window.setUrlOpener([](const QUrl&) { return false; });
    window.showAndFocus();
    const int redraws = window.redrawCount();
    QTest::mouseClick(window.findChild<QLabel*>(QStringLiteral("微博地址")), Qt::LeftButton);
    QVERIFY(window.isVisible());
    QCOMPARE(window.redrawCount(), redraws);
}

QTEST_MAIN(MakerLinksTest)
#include "tst_makerlinks.moc"
