#pragma once
// The prompt shown when a support program of another maker is missing or too old: it offers to
// open the program's download page.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The title strip of the prompt: its caption on a horizontal gradient.
class TGradientTitle : public QWidget {
public:
    explicit TGradientTitle(QWidget *parent = nullptr);
    QString Caption() const { return fCaption; }
    void SetCaption(const QString &caption);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString fCaption;
};

// A borderless dialog of 411 by 184 pixels, centred on the screen: the title, a word-wrapped
// message, "&Yes" (the default, result mrYes) and the No button (result mrNo).
class TdlgMissingProgram : public QDialog {
public:
    explicit TdlgMissingProgram(QWidget *owner = nullptr);

    QString msg() const;
    void setMsg(const QString &text);
    QString noText() const;
    void setNoText(const QString &text);
    QString yesText() const;
    void setYesText(const QString &text);
    QString Caption() const { return pTitle->Caption(); }
    void setCaption(const QString &text) { pTitle->SetCaption(text); }

    // The results of the two buttons (QDialog::exec returns one of them; 0 when closed otherwise).
    enum { mrYes = 6, mrNo = 7 };

    TGradientTitle *pTitle;
    QLabel *lMsg;
    QPushButton *bYes;
    QPushButton *bNo;
};

// Offers the download page of a missing (or, with outOfDate, too old) support program. noText
// is the caption of the button that declines. True when the user chose Yes and the address was
// opened; a failed open is reported to the user and gives false.
bool PromptSupportProgram(const QString &programName, const QString &noText, const QString &address,
                          bool outOfDate);
