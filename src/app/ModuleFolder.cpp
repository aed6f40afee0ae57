#include "app/ModuleFolder.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace quillfen {

std::string moduleFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Never a path relative to the working folder: that would load whatever lies there.
    if (error || !program.is_absolute())
        return {};
    return (program.parent_path() / QUILLFEN_MODULE_DIR).lexically_normal().string();
}

std::string moduleBesideProgram(const char* file) {
    const std::string folder = moduleFolder();
    return folder.empty() ? folder : folder + '/' + file;
}

void* moduleEntry(const std::string& module, const char* entry, const char* what) {
    if (module.empty()) {
        std::fprintf(stderr, "quillfen: cannot find %s: /proc/self/exe is unreadable\n", what);
        return nullptr;
    }
    // Never unloaded: Qt and the encoders keep pointers into it until the process ends.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* function = handle ? dlsym(handle, entry) : nullptr;
    if (!function)
        std::fprintf(stderr, "quillfen: cannot load %s: %s\n", what, dlerror());
    return function;
}

} // namespace quillfen
