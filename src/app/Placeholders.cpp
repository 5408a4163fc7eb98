/*
 * Paints two fixed pictures in code with bold text from tahomaFont: an 80-pixel square "NO IMAGE"
 * tile and a 400 by 300 loading-art picture of seven lanes in perspective.
 */
#include "app/Placeholders.h"

#include "app/TarnwellApplication.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace tarnwell::app {

namespace {
QFont boldFont(int pixelSize)
{
    QFont font = tahomaFont(pixelSize);
    font.setBold(true);
    return font;
}
} // namespace

QPixmap noImagePlaceholder()
{
    // A new QPixmap's content is undefined, so it is filled before anything is drawn.
    QPixmap pixmap(80, 80);
    pixmap.fill(QColor(0x1f, 0x4e, 0xa8));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9c, 0xbc, 0xf0), 2));
    // Inset by 3 with a 2-pixel pen, the frame stays wholly inside the 80-pixel tile.
    painter.drawRect(QRectF(3, 3, 74, 74));
    painter.setPen(Qt::white);
    painter.setFont(boldFont(15));
    painter.drawText(QRect(0, 0, 80, 80), Qt::AlignCenter, QStringLiteral("NO\nIMAGE"));
    return pixmap;
}

QPixmap loadingArtPlaceholder()
{
    // No fill here: the gradient below covers the whole picture.
    QPixmap pixmap(400, 300);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x10, 0x12, 0x3a));
    sky.setColorAt(1, QColor(0x5a, 0x2a, 0x7a));
    painter.fillRect(pixmap.rect(), sky);
    // Seven lanes in perspective, the way the game's note field looks.
    painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
    for (int lane = 0; lane <= 7; ++lane) {
        const double top = 170 + lane * 60.0 / 7;
        const double bottom = 60 + lane * 280.0 / 7;
        painter.drawLine(QPointF(top, 60), QPointF(bottom, 250));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xd0, 0x40, 200));
    // The bar spans x 60 to 340 like the lines' bottom ends and sits just above y 250 where they
    // stop.
    painter.drawRect(QRectF(60, 244, 280, 6));
    painter.setPen(Qt::white);
    painter.setFont(boldFont(28));
    painter.drawText(QRect(0, 8, 400, 44), Qt::AlignCenter, QStringLiteral("NOW LOADING"));
    painter.setFont(boldFont(12));
    painter.drawText(QRect(0, 262, 400, 30), Qt::AlignCenter, QStringLiteral("Loading art: double-click to choose a picture"));
    return pixmap;
}

} // namespace tarnwell::app
