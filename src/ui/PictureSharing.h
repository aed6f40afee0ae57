#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QImage;
class QMenu;
class QMimeData;
class QTemporaryDir;
class QWidget;

namespace quillfen {

// Ways to take the picture out of the panel besides the save button: a context
// menu that copies it or saves it as PNG, and dragging it into another program.
class PictureSharing : public QObject {
    Q_OBJECT

public:
    using PictureSource = std::function<QImage()>;

    // Watches the panel's mouse; picture() gives what the panel shows right now.
    PictureSharing(QWidget* panel, PictureSource picture);
    ~PictureSharing() override;

    // The menu that the right button opens; built afresh each time.
    QMenu* createMenu(QWidget* parent);

    // Puts the picture on the clipboard as an image.
    void copyPicture();
    // Asks for a file name and writes the picture there as PNG; confirms a
    // complete save as the save button does, and says why a save failed.
    void savePictureAsPng();

    // What the clipboard gets: the picture as our own PNG, and nothing else.
    static QMimeData* clipboardData(const QImage& picture);
    // What a drag carries: the same PNG, and a PNG file written into folder for
    // targets that take files; never the file's path as text.
    static QMimeData* dragData(const QImage& picture, const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startDrag();

    QWidget* const m_panel;
    const PictureSource m_picture;
    QPoint m_pressedAt;
    bool m_pressed = false;
    // Dragged files must outlive the drag: the target may read them later.
    std::unique_ptr<QTemporaryDir> m_dragFolder;
    // The last PNG saved, proposed again by the next one.
    QString m_pngPath;
};

} // namespace quillfen
