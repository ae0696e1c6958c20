#pragma once
// The status bar's busy light: a round lamp, dark green while idle, bright red while a conversion
// runs. Only the conversion run switches it.
#include <QWidget>

enum TLedState { lsFree, lsBusy };

class TLedIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TLedIndicator(QWidget* parent = nullptr);

    TLedState State() const { return state_; }
    void SetState(TLedState state);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TLedState state_ = lsFree;
};
