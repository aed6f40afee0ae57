// The plain program: what a window with the same parts costs when written the
// straightforward way. One Chinese label in the interface font, and the template
// decoded by Qt's own reader with one line of Latin text drawn on it by QPainter.
#include "FirstPaint.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace {

class PicturePanel : public QWidget {
public:
    explicit PicturePanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("画板"));
        QImageReader reader(QStringLiteral(QUILLFEN_TEMPLATE), "jpg");
        m_picture = reader.read();
        setGeometry(8, 8, m_picture.width(), m_picture.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(16);
        painter.setFont(font);
        painter.drawText(27, 72, QStringLiteral("tamvek"));
    }

private:
    QImage m_picture;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QuitAfterFirstPaint quit(QStringLiteral("画板"));
    app.installEventFilter(&quit);
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setPixelSize(12);
    app.setFont(font);

    QWidget window;
    window.setFixedSize(674, 335);
    QLabel label(QStringLiteral("请输入搜索词："), &window);
    label.move(8, 150);
    PicturePanel panel(&window);
    window.show();
    return app.exec();
}
