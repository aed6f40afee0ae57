#include "app/ModuleFolder.h"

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

} // namespace quillfen
