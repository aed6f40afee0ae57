#include "app/WindowModule.h"

#include "app/ModuleFolder.h"

#include <cstdio>
#include <dlfcn.h>

namespace quillfen {

std::string windowModuleBesideProgram() {
    const std::string folder = moduleFolder();
    return folder.empty() ? folder : folder + "/quillfen-window.so";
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
