// The status bar's busy light.
#include "gui/common/LedIndicator.h"

#include <QPainter>
#include <QRadialGradient>

namespace {
constexpr int PanelWidth = 50;
}

TLedIndicator::TLedIndicator(QWidget* parent) : QWidget(parent) {
    setFixedWidth(PanelWidth);
    setMinimumHeight(16);
    setToolTip(QString());
}

void TLedIndicator::SetState(TLedState state) {
    if (state_ == state) return;
    state_ = state;
    update();
}

QSize TLedIndicator::sizeHint() const {
    return {PanelWidth, 18};
}

void TLedIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = qMax(6, qMin(height(), width()) - 6);
    const QRectF lamp((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor base = state_ == lsBusy ? QColor(230, 40, 30) : QColor(30, 120, 40);
    QRadialGradient g(lamp.center() - QPointF(d / 5.0, d / 5.0), d * 0.7);
    g.setColorAt(0, base.lighter(state_ == lsBusy ? 170 : 130));
    g.setColorAt(1, base.darker(state_ == lsBusy ? 110 : 140));
    // The rim in the palette's text colour: dark on a light bar, light on a dark one.
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.setBrush(g);
    p.drawEllipse(lamp);
}
