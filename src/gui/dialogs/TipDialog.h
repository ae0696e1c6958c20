#pragma once
// The tip of the day: one tip at a time, drawn at random from the tip list, with "&Next",
// "&Close" and the "&Show tips at startup" box. It is opened through ShowModalForm; its closing
// reports the box's state through Closed.
#include <QDialog>
#include <QStringList>

#include <functional>
#include <random>

class QCheckBox;
class QLabel;
class QPushButton;

class TTipDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTipDialog(QWidget* owner = nullptr);

    QLabel* ImageTip = nullptr;
    QLabel* LabelHeading = nullptr; // "Did you know..."
    QLabel* LabelTip = nullptr;
    QCheckBox* CheckBoxStartup = nullptr;
    QPushButton* ButtonNext = nullptr;
    QPushButton* ButtonClose = nullptr;

    // The tip list; read when the dialog opens.
    QStringList Tips;

    bool ShowAtStartup() const;
    void SetShowAtStartup(bool on);

    // Picks the index of the next tip among `count` (count > 0). By default a generator seeded
    // from the clock each time the dialog opens.
    std::function<qsizetype(qsizetype count)> RandomIndex;

    // What opening the dialog does: reseed, enable "&Next" for more than one tip, show a tip.
    void StartShowing();
    void NextClick();

signals:
    // After the dialog has closed, with the state of the start-up box.
    void Closed(bool startUp);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowRandomTip();
    std::mt19937 generator_;
    bool started_ = false;
};
