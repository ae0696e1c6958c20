// The flat look as it is drawn: a flat button has no bevel, yet the one Enter presses and the one
// that has the focus still show a frame.
#include "gui/common/DialogLook.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The pixels of the button's outer frame, two pixels wide, that differ between the two pictures.
int FrameDifference(const QImage& a, const QImage& b) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool frame = x < 2 || y < 2 || x >= a.width() - 2 || y >= a.height() - 2;
            if (frame && a.pixel(x, y) != b.pixel(x, y)) ++differ;
        }
    return differ;
}

int FramePixels(const QImage& image) {
    return 2 * 2 * (image.width() + image.height()) - 16;
}

class FlatButtons : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(300, 60);
        for (QPushButton** b : {&plain, &preferred, &focused}) {
            *b = new QPushButton(QStringLiteral("&Save as preset..."), window.get());
            (*b)->setFixedSize(120, 26);
        }
        preferred->move(0, 30);
        focused->move(150, 0);
        preferred->setDefault(true);
    }
    void Look(bool flat) {
        for (QPushButton* b : {plain, preferred, focused})
            ApplyFlatLook(b, flat);
    }
    // The button as the window shows it, over the window's own background.
    QImage Picture(QPushButton* b) const { return window->grab(b->geometry()).toImage(); }

    std::unique_ptr<QWidget> window;
    QPushButton* plain = nullptr;
    QPushButton* preferred = nullptr;
    QPushButton* focused = nullptr;
};

TEST_F(FlatButtons, TheDefaultButtonKeepsAVisibleFrame) {
    Look(true);
    window->show();
    const QImage usual = Picture(plain);
    const QImage preferredPicture = Picture(preferred);
    ASSERT_EQ(usual.size(), preferredPicture.size());
    EXPECT_GT(FrameDifference(usual, preferredPicture), FramePixels(usual) / 2);
    // Flat still: a button that is neither has no frame, only the window's background.
    const QRgb background = window->palette().color(QPalette::Window).rgb();
    int framed = 0;
    for (int x = 4; x < usual.width() - 4; ++x)
        if (usual.pixel(x, 0) != background) ++framed;
    EXPECT_EQ(framed, 0);
}

TEST_F(FlatButtons, TheFocusedButtonShowsWhereTheFocusIs) {
    Look(true);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QImage before = Picture(focused);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused->hasFocus());
    const QImage after = Picture(focused);
    EXPECT_GT(FrameDifference(before, after), FramePixels(before) / 2);
}

TEST_F(FlatButtons, TheRaisedLookIsLeftToTheStyle) {
    Look(true);
    Look(false);
    for (QPushButton* b : {plain, preferred, focused}) {
        EXPECT_FALSE(b->isFlat());
        EXPECT_TRUE(b->styleSheet().isEmpty());
    }
}

} // namespace
