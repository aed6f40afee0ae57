#pragma once

#include "app/SharedState.h"

#include <QString>

namespace quillfen {

// Teaches Qt's accessibility layer what it cannot infer from our own widgets: a
// link label is a link that can be pressed, the drawing panel is a picture.
// Safe to call more than once.
void installAccessibility();

// What the picture shows, in words, for a screen reader.
QString describePicture(SearchEngine engine, PictureStyle style, const QString& query,
                        const QString& suggestions);

} // namespace quillfen
