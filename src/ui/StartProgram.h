#pragma once

#include <QString>

class QApplication;

namespace quillfen {

// The widget style named by Qt's -style option among the program's arguments, or
// empty. Read before the application object takes its options out.
QString styleOption(int argc, char* argv[]);

// Names, version, interface font, style and texts of the application object:
// the classic style unless style names another one, Chinese texts always.
// Installs the accessibility factory first, so call it before any widget exists.
void configureApplication(QApplication& app, const QString& style = {});

// Builds the placement table, shows the main window, sets the window icon once
// it has painted, and runs the event loop until the window is closed, or a
// signal ends the program. Returns 0, or 130 after an interrupt (SIGINT).
int startProgram();

} // namespace quillfen
