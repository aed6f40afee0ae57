#pragma once

class QApplication;

namespace quillfen {

// Names, version and interface font of the application object.
void configureApplication(QApplication& app);

// Builds the placement table, shows the main window, sets the window icon once
// it has painted, and runs the event loop until the window is closed. Returns 0.
int startProgram();

} // namespace quillfen
