#pragma once

namespace quillfen {

// Reads the pictures that Qt's Fusion style paints the window with, before the
// style asks for them, so that painting the first frame loads no image plug-in.
void preloadStylePictures();

} // namespace quillfen
