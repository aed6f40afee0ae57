#pragma once

class QImage;

namespace quillfen::assetgen {

// The top band of a Google result page, 659 x 127 pixels. With the caption it is
// the did-you-mean picture, holding the result count too; without them the band
// sits 3 pixels higher.
QImage drawGoogleBand(bool withCaption, int scale = 1);

} // namespace quillfen::assetgen
