#pragma once

#include <string>

class QGuiApplication;

namespace quillfen {

// Runs on the application object before the window is built (the start-up
// benchmark hooks its first paint here).
using PrepareApplication = void (*)(QGuiApplication& application);

// What the program says, on one line, when it has no display to open its window on.
inline constexpr char noDisplayMessage[] =
    "quillfen: cannot open a display (set DISPLAY or WAYLAND_DISPLAY, or use --output)\n";

// The window module, found from the running program's own file, never from PATH.
std::string windowModuleBesideProgram();

// Loads the window module, which alone links Qt Widgets, then opens the window and
// runs it until it is closed. Returns the process's exit code; when the module
// cannot be loaded, says why in one line on standard error and returns 1.
int openWindow(int argc, char* argv[], const std::string& module = windowModuleBesideProgram(),
               PrepareApplication prepare = nullptr);

} // namespace quillfen
