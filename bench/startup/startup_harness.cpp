// Runs the program and the plain program in turn and compares their whole-process
// wall time and peak resident memory, pair by pair. Needs a display (DISPLAY or
// QT_QPA_PLATFORM) like the programs it starts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

Run runOnce(const std::string& path) {
    // Spawned rather than forked: a forked copy of this process would count
    // towards the child's peak memory until the exec.
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return {0, 0, 127};
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[]) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string dir = QUILLFEN_BENCH_DIR;
    const std::string program = dir + "/bench_startup_quillfen";
    const std::string plain = dir + "/bench_startup_plain";

    runOnce(program); // warm the file cache and the font cache
    runOnce(plain);

    std::vector<double> programTimes, plainTimes, timeRatios, memoryRatios, programKiB, plainKiB;
    for (int i = 0; i < pairs; ++i) {
        // Each goes first in every other pair, so that neither always runs right
        // after the other has warmed the caches.
        const bool programFirst = i % 2 == 0;
        const Run first = runOnce(programFirst ? program : plain);
        const Run second = runOnce(programFirst ? plain : program);
        const Run& a = programFirst ? first : second;
        const Run& b = programFirst ? second : first;
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "a run failed: program %d, plain %d\n", a.status, b.status);
            return 1;
        }
        programTimes.push_back(a.seconds);
        plainTimes.push_back(b.seconds);
        programKiB.push_back(double(a.peakKiB));
        plainKiB.push_back(double(b.peakKiB));
        timeRatios.push_back(a.seconds / b.seconds);
        memoryRatios.push_back(double(a.peakKiB) / double(b.peakKiB));
    }
    std::printf("pairs: %d\n", pairs);
    std::printf("start-up to first picture, median: quillfen %.1f ms, plain %.1f ms\n",
                median(programTimes) * 1000, median(plainTimes) * 1000);
    std::printf("peak resident memory, median: quillfen %.1f MiB, plain %.1f MiB\n",
                median(programKiB) / 1024, median(plainKiB) / 1024);
    const auto [fastest, slowest] = std::minmax_element(timeRatios.begin(), timeRatios.end());
    const auto [smallest, largest] = std::minmax_element(memoryRatios.begin(), memoryRatios.end());
    std::printf("pairwise ratios: time %.2f (min %.2f, max %.2f), memory %.2f (min %.2f, max "
                "%.2f)\n",
                median(timeRatios), *fastest, *slowest, median(memoryRatios), *smallest, *largest);
    std::printf("startup/plain=%.2f memory/plain=%.2f\n", median(timeRatios), median(memoryRatios));
    return 0;
}
