// What a hostile text in an edit box costs against a short one, on the window's
// main thread and on the command line, in interleaved rounds: each round measures
// the short text and every hostile one in turn (the order turned about every
// other round), and the ratio is taken within the round, so that a busy moment of
// the machine lands on both sides alike. Prints the median ratio (min-max) of each
// text and, as its last lines,
//   window: hostile/short max=R   (main-thread CPU of 20 keystrokes in the search
//                                  box of the real window, at the end of the text)
//   idle: hostile/short max=R     (main-thread CPU of 1.5 s idle, caret blinking)
//   command line: hostile/short max=R   (CPU of a whole quillfen --output run)
// The window part needs a display:
//   tests/e2e/with-xvfb.sh build/bench/hostile/quillfen_hostile_bench
//       [rounds] [path of quillfen, for the command line] [window,idle,cli] [text name part]
#include "app/SharedState.h"
#include "ui/StartProgram.h"
#include "ui/EditBox.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace quillfen;

namespace {

struct Text {
    const char* name;
    QString text;
};

QString repeated(const QString& piece, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The texts that stalled a keystroke, each within the edit box's 32,767 characters.
std::vector<Text> hostileTexts() {
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9\u200D"
                                             "\xF0\x9F\x91\xA7\u200D\xF0\x9F\x91\xA6");
    return {
        {"RLO x16000 + PDI x16000", QString(16000, QChar(0x202E)) + QString(16000, QChar(0x2069))},
        {"a + 32766 accents", QLatin1Char('a') + QString(32766, QChar(0x0301))},
        {"RLI x32000", QString(32000, QChar(0x2067))},
        {"2900 emoji families", repeated(family, 2900)},
        {"32767 Hebrew letters", QString(32767, QChar(0x05D0))},
        {"ZWJ x30000", QString(30000, QChar(0x200D))},
    };
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

void press(QWidget* target, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
    // The recomposed picture and the edit box painted, as a person would see them.
    settle();
}

// The text in the box, the caret at its end, as after a paste.
void holdText(QLineEdit* edit, const QString& text) {
    if (auto* const box = dynamic_cast<EditBox*>(edit))
        box->setWholeText(text);
    else
        edit->setText(text);
    edit->setFocus();
    edit->end(false);
    settle();
}

// Main-thread CPU of 20 keystrokes at the end of the text: ten letters typed and
// taken back again.
double keystrokes(QLineEdit* edit, const QString& text) {
    holdText(edit, text);
    const double start = threadSeconds();
    for (int i = 0; i < 10; ++i)
        press(edit, Qt::Key_X, QStringLiteral("x"));
    for (int i = 0; i < 10; ++i)
        press(edit, Qt::Key_Backspace, QString());
    return threadSeconds() - start;
}

// Main-thread CPU while nothing happens but the caret's blinking.
double idle(QLineEdit* edit, const QString& text) {
    holdText(edit, text);
    const double start = threadSeconds();
    QEventLoop wait;
    QTimer::singleShot(1500, &wait, &QEventLoop::quit);
    wait.exec();
    return threadSeconds() - start;
}

// CPU (user and system) of one run of the command line.
double commandLine(const std::string& program, const QString& query) {
    const QByteArray text = query.toUtf8();
    const char* argv[] = {program.c_str(), "--output", "/dev/null", "--format", "bmp",
                          "--query",      text.constData(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Interleaved rounds of the short text against each hostile one; prints each
// text's median ratio and returns the largest.
double compare(const char* what, int rounds, const std::vector<Text>& texts,
               const std::function<double(const QString&)>& measure) {
    const QString shortText = QStringLiteral("tamvek");
    std::vector<std::vector<double>> ratios(texts.size());
    measure(shortText); // warm caches and fonts
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const bool shortFirst = (round + int(i)) % 2 == 0;
            const double first = measure(shortFirst ? shortText : texts[i].text);
            const double second = measure(shortFirst ? texts[i].text : shortText);
            const double hostile = shortFirst ? second : first;
            const double reference = shortFirst ? first : second;
            if (hostile < 0 || reference <= 0) {
                std::fprintf(stderr, "%s: a run failed\n", what);
                return -1;
            }
            ratios[i].push_back(hostile / reference);
        }
    }
    double worst = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto [low, high] = std::minmax_element(ratios[i].begin(), ratios[i].end());
        const double middle = median(ratios[i]);
        std::printf("%s  %-24s %8.1fx  (%.1f-%.1f)\n", what, texts[i].name, middle, *low, *high);
        worst = std::max(worst, middle);
    }
    std::fflush(stdout);
    return worst;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string program = argc > 2 ? argv[2] : QUILLFEN_PROGRAM;
    const QString parts = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                   : QStringLiteral("window,idle,cli");
    configureApplication(app);
    buildPlacementTable();
    std::vector<Text> texts = hostileTexts();
    // One text alone, for a profile.
    if (argc > 4)
        std::erase_if(texts, [only = QString::fromLocal8Bit(argv[4])](const Text& text) {
            return !QString::fromLatin1(text.name).contains(only);
        });

    double window = 0, resting = 0;
    {
        MainWindow mainWindow;
        mainWindow.show();
        settle();
        auto* const query = mainWindow.findChild<QLineEdit*>(QStringLiteral("编辑框_搜索词"));
        mainWindow.activateWindow();
        if (parts.contains(QLatin1String("window")))
            window = compare("window", rounds, texts,
                             [query](const QString& text) { return keystrokes(query, text); });
        if (parts.contains(QLatin1String("idle")))
            resting = compare("idle  ", rounds, texts,
                              [query](const QString& text) { return idle(query, text); });
    }
    const double cli = !parts.contains(QLatin1String("cli"))
                           ? 0
                           : compare("cli   ", rounds, texts, [&program](const QString& text) {
                                 return commandLine(program, text);
                             });
    std::printf("window: hostile/short max=%.1f\n", window);
    std::printf("idle: hostile/short max=%.1f\n", resting);
    std::printf("command line: hostile/short max=%.1f\n", cli);
    releasePlacementTable();
    return window < 0 || cli < 0 ? 1 : 0;
}
