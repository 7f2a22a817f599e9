#pragma once
// The main form.
#include <QMainWindow>
#include <QStringList>

class QLabel;

// The custom event that carries the parameter lines of a second start (hand-over).
constexpr int WM_HANDOVER = 0x5FF;

class TfPlendo : public QMainWindow {
    Q_OBJECT
public:
    explicit TfPlendo(QWidget *parent = nullptr);
    ~TfPlendo() override;

    // The parameter lines of the last hand-over (empty when none arrived).
    QStringList LastHandOver() const { return fLastHandOver; }

protected:
    bool event(QEvent *e) override;

private:
    void HandleHandOver(const QStringList &lines);

    QLabel *fStatus = nullptr;
    QStringList fLastHandOver;
};
