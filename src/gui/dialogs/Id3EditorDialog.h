#pragma once
// The tag editor's window. Reached only through the hidden Tools menu; it has no controls and no
// behaviour of its own yet.
#include <QDialog>

class TId3EditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TId3EditorDialog(QWidget* owner = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
