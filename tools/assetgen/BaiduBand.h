#pragma once

class QImage;

namespace quillfen::assetgen {

// The top band of a Baidu result page, 659 x 127 pixels. With the caption it is
// the did-you-mean picture; without it the band moves 3 pixels right and 2 down
// and a grey rule closes the picture at the bottom.
QImage drawBaiduBand(bool withCaption, int scale = 1);

} // namespace quillfen::assetgen
