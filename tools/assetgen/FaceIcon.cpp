#include "FaceIcon.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>

namespace quillfen::assetgen {

namespace {

constexpr int units = 256;

// The face on a units x units square; small drops the fine detail.
void paintFace(QPainter& painter, bool small) {

    QRadialGradient skin(QPointF(104, 92), 150);
    skin.setColorAt(0, QColor(255, 226, 92));
    skin.setColorAt(0.7, QColor(255, 178, 28));
    skin.setColorAt(1, QColor(236, 128, 8));
    painter.setPen(QPen(QColor(150, 72, 0), small ? 14 : 7));
    painter.setBrush(skin);
    painter.drawEllipse(QRectF(8, 8, 240, 240));

    // Eyes: white with large blue irises; at small sizes only the blue remains,
    // the one colour that must survive.
    for (const qreal cx : {88.0, 168.0}) {
        const QRectF eye(cx - 30, 52, 60, 78);
        if (!small) {
            painter.setPen(QPen(QColor(60, 40, 20), 4));
            painter.setBrush(Qt::white);
            painter.drawEllipse(eye);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(24, 96, 224));
        painter.drawEllipse(small ? eye.adjusted(4, 4, -4, -4) : eye.adjusted(10, 16, -6, -4));
        if (!small) {
            painter.setBrush(QColor(8, 24, 72));
            painter.drawEllipse(QRectF(cx - 9, 86, 22, 30));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(cx - 6, 78, 12, 12));
        }
    }

    // The open mouth: a dark hollow in a thick red rim, with a tongue.
    const QRectF mouth(72, 150, 112, 76);
    painter.setPen(QPen(QColor(214, 20, 20), small ? 22 : 12));
    painter.setBrush(QColor(96, 12, 12));
    painter.drawEllipse(mouth);
    if (!small) {
        QPainterPath tongue;
        tongue.addEllipse(QRectF(98, 192, 60, 36));
        QPainterPath inside;
        inside.addEllipse(mouth.adjusted(6, 6, -6, -6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(240, 104, 112));
        painter.drawPath(tongue.intersected(inside));
    }
}

} // namespace

QImage drawFaceIcon(int side) {
    QImage icon(side, side, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every size is the same drawing scaled.
    painter.scale(side / double(units), side / double(units));
    paintFace(painter, side <= 24);
    return icon;
}

QImage drawTouchIcon(int side) {
    QImage icon(side, side, QImage::Format_RGB32);
    // Phones put a transparent touch icon on black and round the corners themselves:
    // an opaque light ground, and a margin the rounding cannot reach.
    icon.fill(QColor(255, 248, 230));
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const double margin = side * 0.1;
    painter.translate(margin, margin);
    painter.scale((side - 2 * margin) / units, (side - 2 * margin) / units);
    paintFace(painter, false);
    return icon;
}

QByteArray drawFaceIconSvg() {
    QBuffer svg;
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(QSize(units, units));
    generator.setViewBox(QRect(0, 0, units, units));
    generator.setTitle(QStringLiteral("Quillfen"));
    generator.setDescription(QStringLiteral("Quillfen's face icon"));
    QPainter painter(&generator);
    paintFace(painter, false);
    painter.end();
    return svg.data();
}

} // namespace quillfen::assetgen
