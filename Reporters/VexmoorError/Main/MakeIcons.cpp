// Draws the reporter bundle's icon files at build time: MakeIcons <Warning.icns> <Bug.icns>.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "Reporters/VexmoorError/Controls/Icns.h"

namespace {

QImage Warning() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    // The outline is 8 wide and reaches 4 beyond the path on each side, so the picture spans 8 to
    // 248 across and stays inside the 256 pixels.
    triangle.moveTo(128, 16);
    triangle.lineTo(244, 232);
    triangle.lineTo(12, 232);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(0x8a, 0x5a, 0x00), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xf5, 0xc2, 0x11));
    painter.drawPath(triangle);
    // Without this the bar and the dot would get the triangle's brown outline too.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawRoundedRect(QRectF(114, 76, 28, 100), 12, 12);
    painter.drawEllipse(QPointF(128, 202), 16, 16);
    return image;
}

QImage Bug() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 10, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const int y = 110 + i * 40;
        // The outer end moves with i: for y = 110, 150 and 190 it lies at 90, 150 and 210, so the
        // legs point up, level and down.
        painter.drawLine(80, y, 28, y - 20 + i * 20);
        painter.drawLine(176, y, 228, y - 20 + i * 20);
    }
    painter.drawLine(110, 56, 90, 20);
    painter.drawLine(146, 56, 166, 20);
    painter.setPen(QPen(QColor(0x50, 0x10, 0x10), 6));
    painter.setBrush(QColor(0xc8, 0x2a, 0x1e));
    // Drawn after the legs and the two lines at the top, so that body and head cover their inner
    // ends.
    painter.drawEllipse(QRectF(70, 60, 116, 176));
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawEllipse(QRectF(96, 40, 64, 48));
    painter.drawLine(128, 90, 128, 232);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeIcons <Warning.icns> <Bug.icns>\n");
        return 2;
    }
    // Has to come before QGuiApplication, which reads it when constructed; the tool then runs on a
    // build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Stops at the first failure, so the second file is not written when the first cannot be. The
    // exit code 1 differs from the 2 of a wrong call.
    if (!WriteIcnsImage(QString::fromLocal8Bit(argv[1]), Warning()) ||
        !WriteIcnsImage(QString::fromLocal8Bit(argv[2]), Bug())) {
        std::fprintf(stderr, "MakeIcons: cannot write the icon files\n");
        return 1;
    }
    return 0;
}
