#pragma once

class QByteArray;
class QImage;

namespace quillfen::assetgen {

// The application icon at side x side pixels: a round orange-yellow face with large
// blue eyes and an open, red-rimmed mouth, on a transparent ground. The smallest
// sizes drop the fine detail so that the face still reads at 16 pixels.
QImage drawFaceIcon(int side);

// The face on an opaque square with a margin, side x side pixels, for a phone's home
// screen (the web page's apple-touch-icon).
QImage drawTouchIcon(int side);

// The same face as a scalable SVG document on a 256-unit view box, for the sizes
// no PNG covers.
QByteArray drawFaceIconSvg();

} // namespace quillfen::assetgen
