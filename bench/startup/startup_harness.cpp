// Runs the program and the minimal window in turn and compares their whole-process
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
    const std::string minimal = dir + "/bench_startup_minimal";

    runOnce(program); // warm the file cache and the font cache
    runOnce(minimal);

    std::vector<double> programTimes, minimalTimes, timeRatios, memoryRatios, programKiB,
        minimalKiB;
    for (int i = 0; i < pairs; ++i) {
        // Each goes first in every other pair, so that neither always runs right
        // after the other has warmed the caches.
        const bool programFirst = i % 2 == 0;
        const Run first = runOnce(programFirst ? program : minimal);
        const Run second = runOnce(programFirst ? minimal : program);
        const Run& a = programFirst ? first : second;
        const Run& b = programFirst ? second : first;
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "a run failed: program %d, minimal %d\n", a.status, b.status);
            return 1;
        }
        programTimes.push_back(a.seconds);
        minimalTimes.push_back(b.seconds);
        programKiB.push_back(double(a.peakKiB));
        minimalKiB.push_back(double(b.peakKiB));
        timeRatios.push_back(a.seconds / b.seconds);
        memoryRatios.push_back(double(a.peakKiB) / double(b.peakKiB));
    }
    std::printf("pairs: %d\n", pairs);
    std::printf("start-up to first picture, median: quillfen %.1f ms, minimal %.1f ms\n",
                median(programTimes) * 1000, median(minimalTimes) * 1000);
    std::printf("peak resident memory, median: quillfen %.1f MiB, minimal %.1f MiB\n",
                median(programKiB) / 1024, median(minimalKiB) / 1024);
    std::printf("startup/minimal=%.2f memory/minimal=%.2f\n", median(timeRatios),
                median(memoryRatios));
    return 0;
}
