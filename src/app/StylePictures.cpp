#include "app/StylePictures.h"

#include "app/ApplicationIcon.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>
#include <cstring>

namespace quillfen {

namespace {

// Each byte in memory order, low nibble first: how QPixmap::load spells numbers
// in its cache keys (Qt 6.4, qpixmap.cpp and qhexstring_p.h).
template <typename T> QString keyHex(T value) {
    static constexpr char digits[] = "0123456789abcdef";
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    QString text;
    for (const unsigned char byte : bytes) {
        text += QLatin1Char(digits[byte & 0xf]);
        text += QLatin1Char(digits[byte >> 4]);
    }
    return text;
}

} // namespace

void preloadStylePictures() {
    // Qt 6.4's Fusion style draws every group box frame from this PNG through
    // QPixmap(fileName), whose reader guesses the format: it loads all image
    // plug-ins and asks each about the file before trying its own PNG reader.
    // QPixmap::load looks in the pixmap cache first, under this key (the file's
    // path, time and size, and the raster pixmap type, 0). Were the key ever to
    // change, the style would only read the file itself again.
    const QFileInfo file(
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
    if (!file.exists())
        return;
    const QString key = QStringLiteral("qt_pixmap") + file.absoluteFilePath() +
                        keyHex(uint(file.lastModified().toSecsSinceEpoch())) +
                        keyHex(quint64(file.size())) + keyHex(uint(0));
    QPixmapCache::insert(key, QPixmap::fromImage(readPng(file.filePath())));
}

} // namespace quillfen
