#pragma once

#include <QByteArray>

class QImage;

namespace quillfen::assetgen {

// Encodes the picture as the templates are stored: baseline JFIF 1.02, YCbCr
// without chroma subsampling, Adobe transform 1, aspect 100:100 without unit,
// quality 60, with an APP12 "Ducky" segment giving that quality.
QByteArray encodeTemplateJpeg(const QImage& picture);

} // namespace quillfen::assetgen
