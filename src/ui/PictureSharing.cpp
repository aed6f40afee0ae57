#include "ui/PictureSharing.h"

#include "app/Translations.h"
#include "output/FileWriter.h"
#include "output/PictureFormats.h"
#include "picture/Animation.h"
#include "ui/SaveConfirmation.h"
#include "ui/SaveDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>

namespace quillfen {

namespace {

// The picture offered with explicit formats. QMimeData::setImageData() would
// let Qt offer every format it can write, JPEG among them at its own quality 75
// with subsampled colour, which smears the red text.
class PictureData : public QMimeData {
public:
    explicit PictureData(const QImage& picture) : m_picture(picture) {
        setData(QStringLiteral("image/png"), encodePicture(picture, PictureFormat::Png));
    }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        // QClipboard::image() in a Qt program that reads the picture back,
        // without advertising Qt's image type and with it all of Qt's formats.
        if (format == QLatin1String("application/x-qt-image"))
            return m_picture;
        // QMimeData::text() falls back to the URLs, and xcb offers text/plain for
        // any URI list: a text field would paste the temporary file's path.
        if (format == QLatin1String("text/plain"))
            return type.id() == QMetaType::QString ? QVariant(QString()) : QVariant(QByteArray());
        return QMimeData::retrieveData(format, type);
    }

private:
    const QImage m_picture;
};

} // namespace

PictureSharing::PictureSharing(QWidget* panel, PictureSource picture, AnimationSource animation)
    : QObject(panel), m_panel(panel), m_picture(std::move(picture)),
      m_animation(std::move(animation)) {
    m_panel->installEventFilter(this);
}

PictureSharing::~PictureSharing() = default;

QMenu* PictureSharing::createMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("pictureMenu"));
    // What a screen reader says as the menu opens.
    menu->setTitle(QCoreApplication::translate("PictureSharing", "Picture"));
    menu->setAccessibleName(menu->title());
    QAction* const copy =
        menu->addAction(QCoreApplication::translate("PictureSharing", "Copy picture"));
    connect(copy, &QAction::triggered, this, &PictureSharing::copyPicture);
    QAction* const save =
        menu->addAction(QCoreApplication::translate("PictureSharing", "Save as PNG picture…"));
    connect(save, &QAction::triggered, this, &PictureSharing::savePictureAsPng);
    QAction* const animate =
        menu->addAction(QCoreApplication::translate("PictureSharing", "Save as animation…"));
    connect(animate, &QAction::triggered, this, &PictureSharing::saveAnimation);
    return menu;
}

void PictureSharing::copyPicture() {
    QApplication::clipboard()->setMimeData(clipboardData(m_picture()));
}

void PictureSharing::savePictureAsPng() {
    saveAs(pngSaveSettings(), m_pngPath,
           [this](const QString&) { return encodePicture(m_picture(), PictureFormat::Png); });
}

void PictureSharing::saveAnimation() {
    saveAs(animationSaveSettings(), m_animationPath, [this](const QString& path) {
        // The dialog takes only names of the formats it offers.
        return encodeAnimation(m_animation(), formatFromPath(path).value_or(PictureFormat::Gif));
    });
}

void PictureSharing::saveAs(const SaveDialogSettings& settings, QString& lastPath,
                            const std::function<QByteArray(const QString&)>& encode) {
    QWidget* const window = m_panel->window();
    const std::optional<QString> path = askSavePath(window, settings, lastPath);
    if (!path)
        return;
    lastPath = *path;
    QString why;
    // Unlike the save button, which keeps its old silence, the menu says what went wrong.
    if (!savePicture(*path, encode(*path), &why))
        QMessageBox::warning(window, settings.title, translatedWriteFailure(why));
}

QMimeData* PictureSharing::clipboardData(const QImage& picture) {
    return new PictureData(picture);
}

QMimeData* PictureSharing::dragData(const QImage& picture, const QString& folder) {
    auto* data = new PictureData(picture);
    const QString path = QDir(folder).filePath(QStringLiteral("quillfen.png"));
    if (writeFile(path, data->data(QStringLiteral("image/png"))))
        data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

bool PictureSharing::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_panel)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto* const request = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = createMenu(m_panel);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(request->globalPos());
        // From the keyboard the first entry is chosen at once, so that a screen
        // reader has something to say and Enter acts without an arrow key first.
        if (request->reason() == QContextMenuEvent::Keyboard)
            menu->setActiveAction(menu->actions().constFirst());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressedAt = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressed && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - m_pressedAt).manhattanLength() >=
                QApplication::startDragDistance()) {
            m_pressed = false;
            startDrag();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PictureSharing::startDrag() {
    if (!m_dragFolder)
        m_dragFolder = std::make_unique<QTemporaryDir>();
    const QImage picture = m_picture();
    auto* drag = new QDrag(m_panel);
    drag->setMimeData(dragData(picture, m_dragFolder->path()));
    drag->setPixmap(
        QPixmap::fromImage(picture.scaledToWidth(picture.width() / 2, Qt::SmoothTransformation)));
    drag->setHotSpot(m_pressedAt / 2);
    drag->exec(Qt::CopyAction);
}

} // namespace quillfen
