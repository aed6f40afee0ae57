// The floor under the service's throughput: the same pictures, drawn and encoded
// in-process on the same number of threads, with no HTTP at all.
//   serve_floor WORKERS COUNT PATH PREFIX
// draws PATH?q=PREFIX<i>&s=… for i < COUNT, exactly the targets that the load
// generator asks for, and prints "floor: N pictures in S s = R per second".
#include "picture/PlacementTable.h"
#include "serve/PictureParams.h"
#include "serve/PictureRenderer.h"

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <variant>
#include <vector>

using namespace quillfen;

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: serve_floor WORKERS COUNT PATH PREFIX\n");
        return 2;
    }
    const int workers = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const std::string path = argv[3];
    const std::string prefix = argv[4];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // The same targets the load script makes (bench/serve/distinct.lua).
    std::vector<PictureParams> requested;
    for (int i = 0; i < count; ++i) {
        auto parsed = parsePictureTarget(path + "?q=" + prefix + std::to_string(i) +
                                         "&s=%E4%B8%80%20two%20%E4%B8%89");
        requested.push_back(std::get<PictureParams>(parsed));
    }

    std::atomic<int> next{0};
    std::atomic<long long> bytes{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            PictureRenderer renderer;
            for (int i = next++; i < count; i = next++)
                bytes += renderer.render(requested[std::size_t(i)]).size();
        });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor: %d pictures (%lld bytes) in %.3f s = %.1f per second\n", count,
                bytes.load(), seconds, count / seconds);
    return 0;
}
