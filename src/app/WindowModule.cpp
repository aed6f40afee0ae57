/*
 * Finds the window module beside the program and calls its entry point, so only opening the window
 * loads it.
 */
#include "app/WindowModule.h"

#include "app/ModuleFolder.h"

namespace quillfen {

std::string windowModuleBesideProgram() {
    return moduleBesideProgram("quillfen-window.so");
}

int openWindow(int argc, char* argv[], const std::string& module, PrepareApplication prepare) {
    using Entry = int (*)(int, char*[], PrepareApplication);
    const auto entry =
        reinterpret_cast<Entry>(moduleEntry(module, "quillfen_open_window", "the window"));
    // Returns 1 when the entry is missing; moduleEntry has already said why.
    return entry ? entry(argc, argv, prepare) : 1;
}

} // namespace quillfen
