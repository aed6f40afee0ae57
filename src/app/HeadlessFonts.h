#pragma once

#include <QStringList>

namespace quillfen {

// Before the application object exists: when the picture's two faces are where
// Debian installs them and they hold every character of the texts, hands Qt a
// font configuration with only their two folders, so that start-up skips reading
// the system's fifty-odd configuration files. The picture comes out the same:
// the faces are those the system configuration picks (the window's test compares
// them), and hinting and antialiasing are set by the program, not the
// configuration. Otherwise (or when the user or the environment has a font
// configuration of its own), leaves fontconfig to its usual start-up, so that a
// character neither face has falls back exactly as it does in the window.
// Returns whether the short configuration is in use.
bool useOwnFontConfiguration(const QStringList& texts);

// Once the application object exists, in the window and on the command line
// alike: makes sure the picture's faces can be used and, when they had to be
// loaded from their files or are missing, says so on one line on standard error.
void warnAboutPictureFaces();

} // namespace quillfen
