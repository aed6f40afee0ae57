#pragma once

#include <QByteArray>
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

struct Animation;
struct SaveDialogSettings;

// Ways to take the picture out of the panel besides the save button: a context
// menu that copies it, saves it as PNG or saves its animation, and dragging it
// into another program.
class PictureSharing : public QObject {
    Q_OBJECT

public:
    using PictureSource = std::function<QImage()>;
    using AnimationSource = std::function<Animation()>;

    // Watches the panel's mouse; picture() gives what the panel shows right now,
    // animation() the search typed up to that picture, at scale 1.
    PictureSharing(QWidget* panel, PictureSource picture, AnimationSource animation);
    ~PictureSharing() override;

    // The menu that the right button opens; built afresh each time.
    QMenu* createMenu(QWidget* parent);

    // Puts the picture on the clipboard as an image.
    void copyPicture();
    // Asks for a file name and writes the picture there as PNG; confirms a
    // complete save as the save button does, and says why a save failed.
    void savePictureAsPng();
    // The same for the animation, as GIF or WebP by the name's extension.
    void saveAnimation();

    // What the clipboard gets: the picture as our own PNG, and nothing else.
    static QMimeData* clipboardData(const QImage& picture);
    // What a drag carries: the same PNG, and a PNG file written into folder for
    // targets that take files; never the file's path as text.
    static QMimeData* dragData(const QImage& picture, const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startDrag();
    // Asks for a name with settings, proposing lastPath, and writes what encode
    // makes for the chosen name.
    void saveAs(const SaveDialogSettings& settings, QString& lastPath,
                const std::function<QByteArray(const QString&)>& encode);

    QWidget* const m_panel;
    const PictureSource m_picture;
    const AnimationSource m_animation;
    QPoint m_pressedAt;
    bool m_pressed = false;
    // Dragged files must outlive the drag: the target may read them later.
    std::unique_ptr<QTemporaryDir> m_dragFolder;
    // The last PNG saved, proposed again by the next one.
    QString m_pngPath;
    QString m_animationPath;
};

} // namespace quillfen
