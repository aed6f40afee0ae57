#pragma once

#include "picture/PictureChoice.h"

#include <QByteArray>
#include <QList>
#include <QRect>

namespace quillfen {

// The four background pictures, complete JPEG files built into the program. The
// bytes point straight into the program's resource data: nothing is copied or
// decoded here; the drawing panel decodes the one it is given.
QByteArray baiduSuggestPicture();
QByteArray baiduPlainPicture();
QByteArray googleSuggestPicture();
QByteArray googlePlainPicture();

// The picture for an engine and a style. Like every selector test in the program,
// each choice only asks whether the value is the first one.
QByteArray templateFor(SearchEngine engine, PictureStyle style);

// The same picture drawn at 2 and 3 times the resolution, in that order, for
// screens that show more than one pixel per pixel of the picture.
QList<QByteArray> sharperTemplatesFor(SearchEngine engine, PictureStyle style);

// Where the template's did-you-mean caption lies on plain ground, in client pixels;
// empty for a template without one. The caption belongs to the answer: a picture
// without it paints this area with its ground. Its edges fall on the JPEG blocks of
// the template at every scale, so no block that the caption's ink disturbed reaches
// past it and the painted ground leaves no seam.
QRect captionArea(SearchEngine engine, PictureStyle style);

} // namespace quillfen
