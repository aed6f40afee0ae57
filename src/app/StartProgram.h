#pragma once

class QApplication;

namespace quillfen {

// Names, version and interface font of the application object.
void configureApplication(QApplication& app);

// Builds the placement table, shows the main window, sets the window icon once
// it has painted, and runs the event loop until the window is closed, or a
// signal ends the program. Returns 0, or 130 after an interrupt (SIGINT).
int startProgram();

} // namespace quillfen
