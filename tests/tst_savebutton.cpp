// The save button from click to file: the dialog, the snapshot, the write and the
// confirmation that only a complete file earns.
#include "DialogDriver.h"
#include "FileContents.h"
#include "app/SharedState.h"
#include "output/PictureFormats.h"
#include "ui/DrawingPanel.h"
#include "ui/MainWindow.h"
#include "ui/SaveConfirmation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quillfen;
using namespace quillfen::testing;

class SaveButtonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { buildPlacementTable(); }
    void init();
    void cleanup() {
        m_window.reset();
        m_dir.reset();
    }

    void savesThePanelAndConfirms();
    void cancelSavesNothing();
    void failedSaveShowsNothing();
    void fifoNeverReadWaitsAliveAndCancels();

private:
    void clickSave() {
        m_window->findChild<QPushButton*>(QStringLiteral("按钮_图片另存为"))->click();
    }
    // What the next save dialog proposes, read from the dialog itself.
    QString proposedPath() {
        QString proposed;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            const QString name =
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            proposed = name.isEmpty() ? QString() : dialog->selectedFiles().value(0);
            dialog->reject();
        });
        clickSave();
        return proposed;
    }
    const DrawingPanel* panel() const {
        return m_window->findChild<DrawingPanel*>(QStringLiteral("画板"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void SaveButtonTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<MainWindow>();
    // Shown without taking activation: the offscreen platform would then keep the
    // main window active over the save dialog.
    m_window->show();
}

void SaveButtonTest::savesThePanelAndConfirms() {
    ConfirmationWatch confirmations;
    whenModal<QFileDialog>(
        [&](QFileDialog* dialog) { typeAndSave(dialog, m_dir->path(), QStringLiteral("joke")); });
    clickSave();

    const QByteArray saved = readAll(m_dir->filePath(QStringLiteral("joke.jpg")));
    QCOMPARE(saved.size(), 251514);
    QCOMPARE(saved, encodePicture(panel()->surface().picture(), PictureFormat::Bmp));
    QCOMPARE(confirmations.seen, QStringList{QStringLiteral("保存成功！")});
    QVERIFY(confirmations.iconless);
    QVERIFY(confirmations.onlyOk);
    QCOMPARE(proposedPath(), m_dir->filePath(QStringLiteral("joke.jpg")));
}

void SaveButtonTest::cancelSavesNothing() {
    ConfirmationWatch confirmations;
    whenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    clickSave();
    QTest::qWait(50);
    QVERIFY(confirmations.seen.isEmpty());
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(proposedPath().isEmpty());
}

void SaveButtonTest::failedSaveShowsNothing() {
    const QString target = m_dir->filePath(QStringLiteral("kept.jpg"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old picture");
    }
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup));

    ConfirmationWatch confirmations;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        // The dialog asks before replacing the file; the user says yes.
        whenModal<QMessageBox>(
            [](QMessageBox* question) { question->button(QMessageBox::Yes)->click(); });
        typeAndSave(dialog, m_dir->path(), QStringLiteral("kept.jpg"));
    });
    clickSave();
    QTest::qWait(50);

    QVERIFY(confirmations.seen.isEmpty());
    QCOMPARE(readAll(target), QByteArray("old picture"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kept.jpg")});
    // The chosen path stays proposed for the next try.
    QCOMPARE(proposedPath(), target);
}

void SaveButtonTest::fifoNeverReadWaitsAliveAndCancels() {
    // A reader that holds the FIFO open and never reads: the picture fills the pipe
    // and the rest would wait for ever.
    const QString fifo = m_dir->filePath(QStringLiteral("pipe.jpg"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
        while (!done)
            QThread::msleep(10);
        ::close(fd);
    });
    const auto stopReader = qScopeGuard([&] {
        done = true;
        reader.join();
    });

    // The event loop runs on while the save waits: a timer keeps firing, a small
    // window says that the save waits, and its button cancels it.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool waitingShown = false;
    QTimer::singleShot(1500, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* const waiting = qobject_cast<QProgressDialog*>(widget);
                waiting && waiting->objectName() == QLatin1String("saveWaiting")) {
                waitingShown = waiting->isVisible();
                waiting->findChild<QPushButton*>()->click();
            }
    });
    QString why;
    QVERIFY(!savePicture(fifo, QByteArray(1 << 20, 'p'), &why));
    QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
    QVERIFY(waitingShown);
    QCOMPARE(why, QStringLiteral("cannot write %1: stopped before every byte was taken").arg(fifo));
    struct stat info {};
    QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

QTEST_MAIN(SaveButtonTest)

#include "tst_savebutton.moc"
