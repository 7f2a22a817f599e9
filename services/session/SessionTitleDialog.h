#pragma once
// The session title dialog: the user names a session and sets its date and time when a recording
// starts, renames a recorded session, or answers whether to record at all (at start-up).
//
// Owner: the caller makes it, sets the public fields, runs ShowModal, reads Title and SessionTime
// back after OK and frees it. GUI thread only. Nothing here knows the main form: the caller passes
// the form to centre on, its date format and its translator.
//
// The pickers are QDateEdit/QTimeEdit. Their formats come in the Windows picker notation (what
// the caller's date format simplifies to, and the diagnostic pairs) and are turned into Qt display
// formats by PickerFormatToQt.
#include <functional>
#include <utility>

#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QString>

#include "FramelessDialog.h"
#include "SessionNameMode.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class TQuilPanel;
class TXlate;

// A date-only format in the documents' notation (DatePattern.h) in the picker notation: months
// become "M" (a date has no hour for "m" to follow, so "m" is the month there), "/" the date
// separator, text quoted with '"' quoted with "'".
QString DocumentsDateToPicker(const QString &format, QChar dateSeparator);

// The caller's date format made fit for the date picker, run by run (a run: equal characters): two
// or more blanks become one, four or more "M" become "MMM", four or more "d" (the day's name) go
// with the commas, colons and full stops right after them. A run is changed only when at least two
// more characters follow it. The result is trimmed.
QString SimplifyPickerDateFormat(const QString &format);

// A picker pattern (Windows picker notation) as a Qt display format: d dd ddd dddd, M MM MMM MMMM,
// y yy (two digits) and yyy or more (four), h hh (12-hour), H HH (24-hour), m mm (minutes), s ss,
// t tt (AM/PM), '...' literal text ('' a quote). "Y" and "D" count as "y" and "d" (the program's
// custom formats write "YYYY"). Other letters are literal. A 12-hour pattern without "t" gets an
// AM/PM marker, since Qt has no 12-hour clock without one.
QString PickerFormatToQt(const QString &pattern);

// The diagnostic's next pair of picker formats (date, time) after a date format.
std::pair<QString, QString> NextPickerFormats(const QString &dateFormat);

// Where the dialog goes: centred on the owner's frame, shrunk to a smaller work area, then kept
// inside it (right and bottom edges first, then left and top).
QRect PlaceSessionTitle(QSize dialog, const QRect &owner, const QRect &workArea);

class TfSessionTitle : public TFramelessDialog {
    Q_OBJECT
public:
    static constexpr int kDesignedWidth = 677;
    static constexpr int kDesignedHeight = 165;

    explicit TfSessionTitle(QWidget *owner = nullptr);
    ~TfSessionTitle() override;

    // ---- Parts ----
    TQuilPanel *bpSessionTitle = nullptr;
    QLabel *lTitle = nullptr;
    QWidget *Shape1 = nullptr;
    QLabel *lSessionTitle = nullptr;
    QLineEdit *leTitle = nullptr;
    QLabel *lSessionTime = nullptr;
    QDateEdit *dtSessionDate = nullptr;
    QTimeEdit *dtSessionTime = nullptr;
    QLineEdit *eDateFormat = nullptr;
    QLineEdit *eTimeFormat = nullptr;
    QLabel *lCurrentDateTime = nullptr;
    QPushButton *bOK = nullptr;
    QPushButton *bCancel = nullptr;

    // ---- Fields: set before showing; Title and SessionTime are the answer after OK ----
    // The caller's date-only format (in the documents' notation); none keeps the designed formats.
    std::function<QString()> fDateTimeFormatCallback;
    QString Title;
    QDateTime SessionTime;
    QString DateTimeFormat; // the caller's date and time format, for lCurrentDateTime
    TSessionNameMode SessionNameMode = snmNewStop;
    TXlate *Xlator = nullptr;
    // Shows the diagnostic text (caption, text); the default is the program's message box.
    std::function<void(const QString &caption, const QString &text)> ShowDetails;
    // The work area to keep inside; the default is that of the owner's screen.
    std::function<QRect()> WorkArea;

    // Shows the dialog modally: mrOk or mrCancel.
    int ShowModal();
    // Hands the texts set in code to the translator's string processor.
    void ProcessStrings(const std::function<QString(const QString &)> &sp);

    // ---- Handlers ----
    void FormShow();
    void bOKClick();
    void bCancelClick();
    void dtSessionDateChange();
    void bpSessionTitleResize();
    void lTitleDblClick();

    // The pickers' formats in the picker notation (their Qt forms are the display formats).
    QString DatePickerFormat() const { return fDateFormat; }
    QString TimePickerFormat() const { return fTimeFormat; }
    void SetPickerFormats(const QString &date, const QString &time);
    // The moment the pickers show (SessionTime's seconds kept while date, hour and minute are its own).
    QDateTime ChosenMoment() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Done(int result);

    QPointer<QWidget> fOwner;
    QString fDateFormat = QStringLiteral("dd MMM yyyy");
    QString fTimeFormat = QStringLiteral("HH:mm");
    QString fBaseTitle;
};
