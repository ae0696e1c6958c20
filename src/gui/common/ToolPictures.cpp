// Toolbar pictures and the program icon, drawn with QPainter so no artwork has to be shipped.
#include "gui/common/ToolPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

constexpr int Side = 50;

// A 50 x 50 picture drawn at `scale` device pixels per point, so a screen at a scale factor of 2
// gets a picture drawn for it rather than one blown up.
QPixmap Canvas(qreal scale) {
    QPixmap pm(qRound(Side * scale), qRound(Side * scale));
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    return pm;
}

// A sheet of paper with a folded corner; the file being worked on.
void DrawSheet(QPainter& p, const QColor& edge, const QColor& face) {
    QPainterPath sheet;
    sheet.moveTo(8, 4);
    sheet.lineTo(28, 4);
    sheet.lineTo(38, 14);
    sheet.lineTo(38, 44);
    sheet.lineTo(8, 44);
    sheet.closeSubpath();
    p.setPen(QPen(edge, 1.5));
    p.setBrush(face);
    p.drawPath(sheet);
    p.setBrush(edge.lighter(160));
    QPainterPath fold;
    fold.moveTo(28, 4);
    fold.lineTo(28, 14);
    fold.lineTo(38, 14);
    fold.closeSubpath();
    p.drawPath(fold);
    // A few sound-wave strokes on the sheet.
    p.setPen(QPen(edge.lighter(130), 1.2));
    for (int i = 0; i < 3; ++i) {
        QPainterPath wave;
        const double y = 22 + i * 7;
        wave.moveTo(12, y);
        for (int x = 12; x <= 34; ++x)
            wave.lineTo(x, y + 2.2 * std::sin((x - 12) * 0.6 + i));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
}

void DrawBadge(QPainter& p, const QColor& fill) {
    p.setPen(QPen(fill.darker(150), 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(27, 27, 20, 20));
}

QPixmap AddPicture(qreal scale) {
    QPixmap pm = Canvas(scale);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DrawSheet(p, QColor(60, 90, 140), QColor(245, 248, 255));
    DrawBadge(p, QColor(40, 160, 60));
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(37, 31), QPointF(37, 43));
    p.drawLine(QPointF(31, 37), QPointF(43, 37));
    return pm;
}

QPixmap RemovePicture(bool usable, qreal scale) {
    QPixmap pm = Canvas(scale);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (usable) {
        DrawSheet(p, QColor(60, 90, 140), QColor(245, 248, 255));
        DrawBadge(p, QColor(210, 40, 40));
    } else {
        DrawSheet(p, QColor(140, 140, 140), QColor(235, 235, 235));
        DrawBadge(p, QColor(170, 170, 170));
    }
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32.5, 32.5), QPointF(41.5, 41.5));
    p.drawLine(QPointF(41.5, 32.5), QPointF(32.5, 41.5));
    return pm;
}

QPixmap ConvertPicture(qreal scale) {
    QPixmap pm = Canvas(scale);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A wave on the left turns into a note on the right.
    p.setPen(QPen(QColor(60, 90, 140), 2));
    QPainterPath wave;
    wave.moveTo(3, 25);
    for (int x = 3; x <= 18; ++x)
        wave.lineTo(x, 25 + 9 * std::sin((x - 3) * 0.8));
    p.drawPath(wave);
    QPainterPath arrow;
    arrow.moveTo(19, 20);
    arrow.lineTo(27, 20);
    arrow.lineTo(27, 14);
    arrow.lineTo(36, 25);
    arrow.lineTo(27, 36);
    arrow.lineTo(27, 30);
    arrow.lineTo(19, 30);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(200, 110, 0), 1.2));
    p.setBrush(QColor(250, 160, 30));
    p.drawPath(arrow);
    // A note in a colour that stands out on a light and on a dark toolbar alike.
    p.setPen(QPen(QColor(190, 40, 120), 2));
    p.setBrush(QColor(190, 40, 120));
    p.drawEllipse(QRectF(37, 34, 8, 6));
    p.drawLine(QPointF(45, 37), QPointF(45, 12));
    p.drawLine(QPointF(45, 12), QPointF(49, 17));
    return pm;
}

QPixmap OptionsPicture(qreal scale) {
    QPixmap pm = Canvas(scale);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Three sliders of a mixing desk.
    const int xs[] = {12, 25, 38};
    const int knobs[] = {30, 16, 24};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(135, 135, 135), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(xs[i], 6), QPointF(xs[i], 44));
        p.setPen(QPen(QColor(40, 60, 110), 1.5));
        p.setBrush(QColor(90, 130, 210));
        p.drawRoundedRect(QRectF(xs[i] - 6, knobs[i] - 4, 12, 8), 2, 2);
    }
    return pm;
}

QPixmap HelpPicture(qreal scale) {
    QPixmap pm = Canvas(scale);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 70, 150), 2));
    p.setBrush(QColor(60, 120, 220));
    p.drawEllipse(QRectF(5, 5, 40, 40));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(30);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(5, 5, 40, 40), Qt::AlignCenter, QStringLiteral("?"));
    return pm;
}

} // namespace

QIcon MakeToolPicture(int index) {
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) {
        QPixmap pm;
        switch (index) {
        case 0:
            pm = AddPicture(scale);
            break;
        case 1:
            pm = RemovePicture(true, scale);
            break;
        case 2:
            pm = ConvertPicture(scale);
            break;
        case 3:
            pm = OptionsPicture(scale);
            break;
        case 4:
            pm = HelpPicture(scale);
            break;
        case 7:
            pm = RemovePicture(false, scale);
            break;
        default:
            return {};
        }
        icon.addPixmap(pm, QIcon::Normal);
        icon.addPixmap(pm, QIcon::Disabled);
    }
    return icon;
}

QIcon MakeAppIcon() {
    QIcon icon;
    // The sizes a tray or a title bar asks for, and twice them for a scale factor of 2.
    for (int side : {16, 22, 32, 44, 48, 64, 96, 128}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / 50.0, side / 50.0);
        p.setPen(QPen(QColor(20, 60, 120), 2));
        p.setBrush(QColor(50, 110, 200));
        p.drawRoundedRect(QRectF(3, 3, 44, 44), 9, 9);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        QPainterPath wave;
        wave.moveTo(9, 25);
        for (int x = 9; x <= 41; ++x)
            wave.lineTo(x, 25 + 11 * std::sin((x - 9) * 0.39));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
