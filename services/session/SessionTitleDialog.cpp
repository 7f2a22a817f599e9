/*
 * Asks for a session name and start moment in a frameless window placed over its owner. FormShow
 * fills it from the public fields Title, SessionTime and SessionNameMode. It turns the caller's
 * date format into the pickers' Qt display formats through DocumentsDateToPicker,
 * SimplifyPickerDateFormat and PickerFormatToQt. A read-only line edit lies over the date picker's
 * text and is moved whenever the picker is resized or moved. OK writes Title and SessionTime back
 * and ends with mrOk, while the cancel button, Esc and an unanswered close end with mrCancel and
 * leave both fields as they were.
 */
#include "SessionTitleDialog.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "DatePattern.h"
#include "QuilMessageBox.h"
#include "QuilPanel.h"
#include "SessionDialogLook.h"
#include "WinHelpers.h"
#include "XLate.h"

namespace {

// Captions that FormShow swaps onto the buttons by mode; ProcessStrings also hands them out.
const QString kStop = QStringLiteral("Stop recording");
const QString kCancelCaption = QStringLiteral("Cancel");
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");

// Length of the run of equal characters that starts at i, which must be inside s; for "dddd, MMM"
// at 0 it is 4.
qsizetype RunLength(const QString &s, qsizetype i)
{
    qsizetype j = i;
    while (j < s.size() && s.at(j) == s.at(i))
        ++j;
    return j - i;
}

// The date at the picker's Qt format, in the picker's locale.
QString PickerText(const QDateEdit *picker)
{
    return picker->locale().toString(picker->date(), picker->displayFormat());
}

} // namespace

// Translates the caller's pattern into picker letters. Quoted text ('...' or "...") is requoted
// with single quotes, with inner quotes doubled; empty quoted text is dropped, and an unclosed
// quote takes the rest. An m or M is a month unless the last letter seen was h or H, and '/'
// becomes the date separator.
QString DocumentsDateToPicker(const QString &format, QChar dateSeparator)
{
    QString out;
    // Any letter other than h or H clears this, and punctuation leaves it alone, so "dd/mm/yyyy
    // hh:mm" with separator '.' gives "dd.MM.yyyy hh:mm".
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'' || c == u'"') {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            const QString text = format.mid(i + 1, end - i - 1);
            if (!text.isEmpty())
                out += u'\'' + QString(text).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
            i = end;
        } else if (c == u'm' || c == u'M') {
            out += afterHour ? QChar(u'm') : QChar(u'M');
        } else if (c == u'/') {
            // A missing separator or a letter separator would be read as a field, so a quoted
            // slash is used instead.
            out += dateSeparator.isNull() || dateSeparator.isLetter() ? QStringLiteral("'/'") : QString(dateSeparator);
        } else {
            if (c.isLetter())
                afterHour = c == u'h' || c == u'H';
            out += c;
        }
    }
    return out;
}

// Shortens a picker pattern for the narrow picker. A run of two or more spaces becomes one space,
// four or more M become MMM, and a run of four or more d (the weekday) is dropped along with the
// ',', ':' or '.' after it. A run is changed only when two or more characters follow it, so a
// trailing field stays as it is.
QString SimplifyPickerDateFormat(const QString &format)
{
    QString out;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        const qsizetype n = RunLength(format, i);
        qsizetype next = i + n;
        // Trace of "dddd, MMMM d, yyyy": dddd and its comma go, MMMM becomes MMM, and the final
        // yyyy is copied; trimming then gives "MMM d, yyyy".
        const bool mayChange = format.size() - next >= 2;
        if (mayChange && c == u' ' && n >= 2) {
            out += u' ';
        } else if (mayChange && c == u'M' && n >= 4) {
            out += QStringLiteral("MMM");
        } else if (mayChange && c == u'd' && n >= 4) {
            while (next < format.size() && (format.at(next) == u',' || format.at(next) == u':' || format.at(next) == u'.'))
                ++next;
        } else {
            out += format.mid(i, n);
        }
        i = next;
    }
    return out.trimmed();
}

// Turns a picker pattern into a Qt display format. Runs of d and M keep at most four letters, and
// a run of y gives yy (up to two letters) or yyyy. Runs of h, H, m and s give one or two letters,
// and any run of t gives AP. Other letters and quoted text are collected and quoted together, and
// other non-letters pass through.
QString PickerFormatToQt(const QString &pattern)
{
    QString out;
    QString literal; // letters without a meaning, quoted together
    auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        // Qt reads '' as a quote both inside quoted text and alone.
        const QString escaped = QString(literal).replace(QStringLiteral("'"), QStringLiteral("''"));
        // A literal made only of quotes is written bare, because Qt reads '' as one quote.
        out += literal.count(u'\'') == literal.size() ? escaped : u'\'' + escaped + u'\'';
        literal.clear();
    };
    bool twelveHour = false;
    bool marker = false;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // '' outside quoted text, and inside it, stands for a quote.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u'\'') {
                literal += u'\'';
                i += 2;
                continue;
            }
            // Reads quoted text up to the closing quote, treating '' inside it as one quote;
            // without a closing quote the rest of the pattern is literal.
            for (++i; i < pattern.size(); ++i) {
                if (pattern.at(i) != u'\'') {
                    literal += pattern.at(i);
                } else if (i + 1 < pattern.size() && pattern.at(i + 1) == u'\'') {
                    literal += u'\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        // A non-letter ends any collected literal first, so "HH':'mm" comes out as HH':'mm.
        if (!c.isLetter()) {
            flushLiteral();
            out += c;
            ++i;
            continue;
        }
        // A run of one letter, "Y"/"y" and "D"/"d" alike.
        auto norm = [](QChar ch) { return (ch == u'Y' || ch == u'D') ? ch.toLower() : ch; };
        const QChar key = norm(c);
        qsizetype n = 0;
        while (i + n < pattern.size() && norm(pattern.at(i + n)) == key)
            ++n;
        i += n;
        const int count = int(n);
        // "D/M/Y" gives "d/M/yy", and "h:mm tt" gives "h:mm AP".
        switch (key.unicode()) {
        case u'd': flushLiteral(); out += QString(std::min(count, 4), u'd'); break;
        case u'M': flushLiteral(); out += QString(std::min(count, 4), u'M'); break;
        case u'y': flushLiteral(); out += count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        case u'h': flushLiteral(); out += count == 1 ? QStringLiteral("h") : QStringLiteral("hh"); twelveHour = true; break;
        case u'H': flushLiteral(); out += count == 1 ? QStringLiteral("H") : QStringLiteral("HH"); break;
        case u'm': flushLiteral(); out += count == 1 ? QStringLiteral("m") : QStringLiteral("mm"); break;
        case u's': flushLiteral(); out += count == 1 ? QStringLiteral("s") : QStringLiteral("ss"); break;
        case u't': flushLiteral(); out += QStringLiteral("AP"); marker = true; break;
        default: literal += pattern.mid(i - n, n); break;
        }
    }
    flushLiteral();
    // A 12-hour pattern without a t still needs a marker, so "hh:mm" becomes "hh:mm AP".
    if (twelveHour && !marker)
        out += QStringLiteral(" AP");
    return out;
}

// Steps through three date patterns, each choosing the next by its punctuation: "MMM d, yyyy"
// (comma) leads to "d MMM yyyy" (space), that leads to "dMMMyyyy", and any other pattern leads
// back to the first. The time pattern goes with each; its hh makes PickerFormatToQt add AP.
std::pair<QString, QString> NextPickerFormats(const QString &dateFormat)
{
    if (dateFormat.contains(u','))
        return {QStringLiteral("d MMM yyyy"), QStringLiteral("hh:mm:ss")};
    if (dateFormat.contains(u' '))
        return {QStringLiteral("dMMMyyyy"), QStringLiteral("hhmmss")};
    return {QStringLiteral("MMM d, yyyy"), QStringLiteral("hh:mm")};
}

// Centres the dialog on the owner. With a valid work area it is cut to the area's width and height
// and then passed to KeepFormOnScreen with that area; otherwise it is returned only centred.
QRect PlaceSessionTitle(QSize dialog, const QRect &owner, const QRect &workArea)
{
    QRect r(QPoint(0, 0), dialog);
    r.moveCenter(owner.center());
    if (!workArea.isValid())
        return r;
    r.setWidth(std::min(r.width(), workArea.width()));
    r.setHeight(std::min(r.height(), workArea.height()));
    return KeepFormOnScreen(r, {workArea});
}

TfSessionTitle::TfSessionTitle(QWidget *owner) : TFramelessDialog(owner), fOwner(owner)
{
    setObjectName(QStringLiteral("fSessionTitle"));
    setWindowTitle(QStringLiteral("Record Plendo Session"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    resize(kDesignedWidth, kDesignedHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bpSessionTitle = MakeSessionDialogPanel(this, QStringLiteral("bpSessionTitle"));
    outer->addWidget(bpSessionTitle);

    auto *column = new QVBoxLayout(bpSessionTitle);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    lTitle = MakeSessionDialogTitle(bpSessionTitle, QStringLiteral("lTitle"), QStringLiteral("Record Plendo Session"));
    column->addWidget(lTitle);
    Shape1 = MakeSessionDialogBar(bpSessionTitle, QStringLiteral("Shape1"), 3);
    column->addWidget(Shape1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    lSessionTitle = MakeSessionDialogLabel(bpSessionTitle, QStringLiteral("lSessionTitle"), QStringLiteral("Session name"));
    leTitle = new QLineEdit(bpSessionTitle);
    leTitle->setObjectName(QStringLiteral("leTitle"));
    leTitle->setToolTip(QStringLiteral("Enter a name to identify this session (eg patient's name)"));
    leTitle->setPlaceholderText(QStringLiteral("Session name"));
    grid->addWidget(lSessionTitle, 0, 0);
    grid->addWidget(leTitle, 0, 1, 1, 3);

    lSessionTime = MakeSessionDialogLabel(bpSessionTitle, QStringLiteral("lSessionTime"), QStringLiteral("Session time"));
    dtSessionDate = new QDateEdit(bpSessionTitle);
    dtSessionDate->setObjectName(QStringLiteral("dtSessionDate"));
    dtSessionDate->setCalendarPopup(true);
    dtSessionDate->setMinimumWidth(190);
    dtSessionTime = new QTimeEdit(bpSessionTitle);
    dtSessionTime->setObjectName(QStringLiteral("dtSessionTime"));
    dtSessionTime->setMinimumWidth(90);
    lCurrentDateTime = MakeSessionDialogLabel(bpSessionTitle, QStringLiteral("lCurrentDateTime"), QString());
    grid->addWidget(lSessionTime, 1, 0);
    grid->addWidget(dtSessionDate, 1, 1);
    grid->addWidget(dtSessionTime, 1, 2);
    grid->addWidget(lCurrentDateTime, 1, 3);
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);
    column->addStretch(1);

    // The date in the picker's own format, laid over the picker's text (its button stays free).
    eDateFormat = new QLineEdit(bpSessionTitle);
    eDateFormat->setObjectName(QStringLiteral("eDateFormat"));
    eDateFormat->setReadOnly(true);
    eDateFormat->setFrame(false);
    eDateFormat->setFocusPolicy(Qt::NoFocus);
    eTimeFormat = new QLineEdit(bpSessionTitle);
    eTimeFormat->setObjectName(QStringLiteral("eTimeFormat"));
    eTimeFormat->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bOK = new QPushButton(QStringLiteral("OK"), bpSessionTitle);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(kStop, bpSessionTitle);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setToolTip(QStringLiteral("Do not associate Plendo Events with a session title."));
    for (QPushButton *b : {bOK, bCancel}) {
        b->setMinimumWidth(100);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
    connect(dtSessionDate, &QDateEdit::dateChanged, this, [this] { dtSessionDateChange(); });
    connect(dtSessionTime, &QTimeEdit::timeChanged, this, [this] { dtSessionDateChange(); });

    AddDragHandle(bpSessionTitle);
    AddDragHandle(lTitle);
    // Resizes and moves of the picker reach eventFilter, which lays the overlay over it again.
    dtSessionDate->installEventFilter(this);
    // Applies the formats the members hold at construction, so the pickers and the overlay start
    // in step.
    SetPickerFormats(fDateFormat, fTimeFormat);
}

TfSessionTitle::~TfSessionTitle() = default;

// The picker patterns are kept as given, for the details text and for NextPickerFormats; the
// pickers get their Qt form.
void TfSessionTitle::SetPickerFormats(const QString &date, const QString &time)
{
    fDateFormat = date;
    fTimeFormat = time;
    dtSessionDate->setDisplayFormat(PickerFormatToQt(date));
    dtSessionTime->setDisplayFormat(PickerFormatToQt(time));
    eDateFormat->setText(PickerText(dtSessionDate));
}

int TfSessionTitle::ShowModal()
{
    return RunModal([this] { FormShow(); }, [this] { leTitle->setFocus(); });
}

// Hands sp the captions and the question form of the heading that FormShow may set. These are not
// always in a widget, so a pass over the widgets alone would miss them; sp's answers are not used
// here.
void TfSessionTitle::ProcessStrings(const std::function<QString(const QString &)> &sp)
{
    if (!sp)
        return;
    for (const QString &s : {kStop, kCancelCaption, kYes, kNo, lTitle->text() + u'?'})
        sp(s);
}

void TfSessionTitle::FormShow()
{
    // 1: over the main form, inside the work area.
    QRect work;
    if (WorkArea)
        work = WorkArea();
    else if (QScreen *screen = fOwner ? fOwner->screen() : QGuiApplication::primaryScreen())
        work = screen->availableGeometry();
    const QRect owner = fOwner ? fOwner->frameGeometry() : work;
    setGeometry(PlaceSessionTitle(size(), owner, work));

    // 2: the mode's texts.
    if (fBaseTitle.isEmpty())
        fBaseTitle = lTitle->text();
    lTitle->setText(fBaseTitle);
    switch (SessionNameMode) {
    case snmNewStop:
        bOK->setText(QStringLiteral("OK"));
        bCancel->setText(kStop);
        break;
    case snmQuestion:
        lTitle->setText(fBaseTitle + u'?');
        bOK->setText(kYes);
        bCancel->setText(kNo);
        break;
    case snmRename:
    case snmCancel:
        bOK->setText(QStringLiteral("OK"));
        bCancel->setText(kCancelCaption);
        break;
    }

    // 3: the name, the translation, the focus.
    leTitle->setText(Title);
    if (Xlator)
        Xlator->Xlate(this);
    leTitle->setFocus();

    // 5: the moment; 6: the picker formats from the caller's date format.
    const QSignalBlocker blockDate(dtSessionDate);
    const QSignalBlocker blockTime(dtSessionTime);
    if (fDateTimeFormatCallback) {
        const QString date = SimplifyPickerDateFormat(
            DocumentsDateToPicker(fDateTimeFormatCallback(), DefaultFormatSettings().DateSeparator));
        // The time picker always shows 24-hour hours and minutes. If the converted date pattern
        // comes out empty, the current one stays.
        SetPickerFormats(date.isEmpty() ? fDateFormat : date, QStringLiteral("HH':'mm"));
    }
    dtSessionDate->setDate(SessionTime.date());
    // Seconds are dropped from the picker; ChosenMoment restores them when the user changes
    // nothing.
    dtSessionTime->setTime(QTime(SessionTime.time().hour(), SessionTime.time().minute()));
    // 4 and 7: the overlay's place and the texts.
    bpSessionTitleResize();
    dtSessionDateChange();
}

QDateTime TfSessionTitle::ChosenMoment() const
{
    const QTime picked = dtSessionTime->time();
    const QTime kept = SessionTime.time();
    QDateTime moment(dtSessionDate->date(), QTime(picked.hour(), picked.minute(), kept.second(), kept.msec()),
                     SessionTime.timeSpec());
    if (moment != SessionTime)
        moment.setTime(QTime(picked.hour(), picked.minute()));
    return moment;
}

void TfSessionTitle::dtSessionDateChange()
{
    lCurrentDateTime->setText(FormatDateTime(DateTimeFormat, ChosenMoment()));
    eDateFormat->setText(PickerText(dtSessionDate));
}

// The overlay starts 2 px inside the picker and is centred one pixel low. Its height is the
// smaller of its size hint and the picker's height minus 4, and its width is the picker's width
// minus twice its height. A 190×24 picker gives a width of 142 and a height of at most 20. The
// raise keeps it above the picker.
void TfSessionTitle::bpSessionTitleResize()
{
    const QRect picker(dtSessionDate->mapTo(bpSessionTitle, QPoint(0, 0)), dtSessionDate->size());
    const int height = std::min(eDateFormat->sizeHint().height(), picker.height() - 4);
    eDateFormat->setGeometry(picker.left() + 2, picker.top() + (picker.height() - height) / 2 + 1,
                             std::max(0, picker.width() - 2 * picker.height()), height);
    eDateFormat->raise();
}

void TfSessionTitle::bOKClick()
{
    // Only OK writes the fields back; every cancel path leaves Title and SessionTime as the caller
    // set them.
    Title = leTitle->text();
    SessionTime = ChosenMoment();
    Done(mrOk);
}

void TfSessionTitle::bCancelClick()
{
    Done(mrCancel);
}

// Shows the stored picker pattern, the Qt format and the ISO value for each picker, then moves
// both pickers to the next pattern pair. The time picker changes too, although FormShow sets it to
// HH':'mm.
void TfSessionTitle::lTitleDblClick()
{
    auto describe = [](const QString &name, const QString &format, const QString &qt, const QString &value) {
        return QStringLiteral("%1: format \"%2\" (shown as \"%3\"), value %4\n").arg(name, format, qt, value);
    };
    const QString text = describe(QStringLiteral("dtSessionDate"), fDateFormat, dtSessionDate->displayFormat(),
                                  dtSessionDate->date().toString(Qt::ISODate)) +
                         describe(QStringLiteral("dtSessionTime"), fTimeFormat, dtSessionTime->displayFormat(),
                                  dtSessionTime->time().toString(Qt::ISODate));
    const QString caption = QStringLiteral("Component Details");
    if (ShowDetails)
        ShowDetails(caption, text);
    else
        QuilMessageDlg(QStringLiteral("%1"), caption, 0, 1, nullptr, {text});
    const auto [date, time] = NextPickerFormats(fDateFormat);
    SetPickerFormats(date, time);
    bpSessionTitleResize();
}

bool TfSessionTitle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lTitle && event->type() == QEvent::MouseButtonDblClick) {
        lTitleDblClick();
        // The double-click is consumed after lTitleDblClick runs.
        return true;
    }
    if (watched == dtSessionDate && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        bpSessionTitleResize();
    return TFramelessDialog::eventFilter(watched, event);
}

void TfSessionTitle::keyPressEvent(QKeyEvent *event)
{
    // The editors leave Enter and Esc to the window, as in a dialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return bOKClick();
        if (event->key() == Qt::Key_Escape)
            return bCancelClick();
    }
    TFramelessDialog::keyPressEvent(event);
}

void TfSessionTitle::closeEvent(QCloseEvent *event)
{
    // A close with no result yet, such as from the frame or the system menu, counts as Cancel so
    // that a modal wait ends.
    if (ModalResult() == 0)
        EndModal(mrCancel);
    TFramelessDialog::closeEvent(event);
}

void TfSessionTitle::Done(int result)
{
    EndModal(result);
}
