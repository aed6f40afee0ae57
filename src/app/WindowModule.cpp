#include "app/WindowModule.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace quillfen {

std::string windowModuleBesideProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Never a path relative to the working folder: that would load whatever lies there.
    if (error || !program.is_absolute())
        return {};
    return (program.parent_path() / QUILLFEN_WINDOW_MODULE).lexically_normal().string();
}

int openWindow(int argc, char* argv[], const std::string& module, PrepareApplication prepare) {
    using Entry = int (*)(int, char*[], PrepareApplication);
    if (module.empty()) {
        std::fprintf(stderr,
                     "quillfen: cannot find the window module: /proc/self/exe is unreadable\n");
        return 1;
    }
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<Entry>(dlsym(handle, "quillfen_open_window")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "quillfen: cannot load the window: %s\n", dlerror());
        return 1;
    }
    // Never unloaded: Qt keeps pointers into it until the process ends.
    return entry(argc, argv, prepare);
}

} // namespace quillfen
