#pragma once

class QIcon;
class QImage;
class QString;

namespace quillfen {

// The round face of the program, in every size it is built in with.
QIcon applicationIcon();

// A PNG file read as PNG without guessing: a guessing reader loads every image
// plug-in installed and asks each one about the file first.
QImage readPng(const QString& path);

} // namespace quillfen
