// The pictures drawn in code (toolbar, program icon, busy light): drawn anew for a scale factor
// of 2 rather than blown up, and visible on a dark palette as on a light one.
#include "gui/common/LedIndicator.h"
#include "gui/common/ToolPictures.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

int Luminance(QRgb c) {
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// The share of the picture's drawn pixels that stand out from the background.
double Standing(const QImage& picture, const QColor& background) {
    QImage canvas(picture.size(), QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(picture.devicePixelRatio()); // pixel for pixel
    canvas.fill(background);
    QPainter(&canvas).drawImage(0, 0, picture);
    const int bg = Luminance(background.rgb());
    int ink = 0;
    int standing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) < 128) continue;
            ++ink;
            if (std::abs(Luminance(canvas.pixel(x, y)) - bg) >= 50) ++standing;
        }
    return ink ? double(standing) / ink : 0.0;
}

// A white sheet on a light toolbar stands out by its edge only; a third of the ink standing out
// is what a picture needs to be made out at a glance.
constexpr double MinStanding = 0.35;
const QColor Dark(0x23, 0x23, 0x23);
const QColor Light(0xf0, 0xf0, 0xf0);

TEST(Pictures, ToolbarPicturesAreDrawnForScaleTwoAndStandOutOnDarkAndLight) {
    for (int index : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE(index);
        const QIcon icon = MakeToolPicture(index);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(50, 50)));
        EXPECT_TRUE(icon.availableSizes().contains(QSize(100, 100)));
        const QImage big = icon.pixmap(QSize(100, 100)).toImage();
        for (const QColor& background : {Dark, Light})
            EXPECT_GE(Standing(big, background), MinStanding) << background.name().toStdString();
    }
}

TEST(Pictures, ProgramIconHasSharpLargeSizes) {
    const QIcon icon = MakeAppIcon();
    for (int side : {16, 22, 32, 48, 64, 96, 128})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    const QImage big = icon.pixmap(QSize(128, 128)).toImage();
    for (const QColor& background : {Dark, Light})
        EXPECT_GE(Standing(big, background), MinStanding) << background.name().toStdString();
}

TEST(Pictures, BusyLightKeepsItsRimOnADarkPalette) {
    for (const QColor& window : {Dark, Light}) {
        SCOPED_TRACE(window.name().toStdString());
        TLedIndicator led;
        QPalette palette = led.palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, window == Dark ? Qt::white : Qt::black);
        led.setPalette(palette);
        led.resize(50, 18);
        led.show();
        for (TLedState state : {lsFree, lsBusy}) {
            led.SetState(state);
            QImage shot(led.size() * 2, QImage::Format_ARGB32);
            shot.setDevicePixelRatio(2);
            shot.fill(Qt::transparent); // the lamp alone
            led.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_GE(Standing(shot, window), MinStanding) << state;
        }
    }
}

} // namespace
