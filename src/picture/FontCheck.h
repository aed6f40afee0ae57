#pragma once

#include <QString>

namespace quillfen {

// Makes sure the picture's faces can be used before anything is drawn: Liberation
// Sans, which stands for "Arial", and a Simplified Chinese face. When the font
// configuration does not list them (a broken or empty fontconfig setup), they are
// loaded from the files where Debian installs them. Needs the application object
// and must run before the first picture. Returns the one-line warning to print
// when the faces had to be loaded so or are not there at all, else nothing.
// The window, the command line and the service all call it, so all draw with the
// same faces.
QString preparePictureFaces();

} // namespace quillfen
