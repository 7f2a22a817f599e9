// The session title dialog: the picker formats (simplified from the caller's date format, then
// turned into Qt's), the moment handed back, the modes and their answers, the place on a small
// work area, the texts for the translator and the diagnostic's format cycle.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "DatePattern.h"
#include "QuilMessageBox.h"
#include "SessionTitleDialog.h"

namespace {

// Converts to std::string so that EXPECT_EQ prints both sides as readable text when a check fails.
std::string Std(const QString &s) { return s.toStdString(); }

// The rules show in the cases: a leading "dddd" and any punctuation and blanks after it are
// dropped, "ddd" is kept, and "MMMM" becomes "MMM" only when at least two characters follow it.
// Double blanks collapse only under the same two-character condition. Trace: "dddd, MMMM d, yyyy"
// loses "dddd, ", then "MMMM" is shortened, giving "MMM d, yyyy".
TEST(SessionTitleFormats, TheCallersDateFormatIsSimplifiedRunByRun)
{
    struct Case {
        const char *name, *in, *out;
    } cases[] = {
        {"day name, comma, month name", "dddd, MMMM d, yyyy", "MMM d, yyyy"},
        {"double blanks", "MMMM  d,  yyyy", "MMM d, yyyy"},
        {"long month followed by one character", "MMMMy", "MMMMy"},
        {"long month followed by two", "MMMMyy", "MMMyy"},
        {"final long month", "d MMMM", "d MMMM"},
        {"final day name", "d MMMM dddd", "d MMM dddd"},
        {"day name and full stop", "dddd. d MMMM yyyy", "d MMM yyyy"},
        {"day name, comma and colon", "dddd,: d MMM", "d MMM"},
        {"short day name stays", "ddd, d MMM yyyy", "ddd, d MMM yyyy"},
        {"blanks followed by one character", "MM  y", "MM  y"},
        {"blanks followed by two", "yyyy  MM", "yyyy MM"},
        {"nothing to do", "MMM d, yyyy", "MMM d, yyyy"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Std(SimplifyPickerDateFormat(QString::fromUtf8(c.in))), c.out) << c.name;
}

// Lower-case "m" becomes the month "M", except after an hour, where it stays minutes. A slash
// becomes the given separator, or a quoted literal when the separator is null. Double quotes
// become Qt's single quotes.
TEST(SessionTitleFormats, TheCallersNotationBecomesThePickers)
{
    struct Case {
        const char *name, *in, *out;
        QChar separator;
    } cases[] = {
        {"lower-case months of a locale's long date", "dddd, d mmmm yyyy", "dddd, d MMMM yyyy", u'/'},
        {"short date with the separator", "m/d/yyyy", "M.d.yyyy", u'.'},
        {"slash kept as text", "dd/mm/yy", "dd'/'MM'/'yy", QChar()},
        {"double-quoted text", "d \"de\" mmmm", "d 'de' MMMM", u'/'},
        {"minutes after an hour stay", "d mmm hh:mm", "d MMM hh:mm", u'/'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Std(DocumentsDateToPicker(QString::fromUtf8(c.in), c.separator)), c.out) << c.name;
    // Chaining both steps turns a locale's long date into the picker's short one: "dddd, d mmmm
    // yyyy" becomes "dddd, d MMMM yyyy" and then "d MMM yyyy".
    EXPECT_EQ(Std(SimplifyPickerDateFormat(DocumentsDateToPicker(QStringLiteral("dddd, d mmmm yyyy"), u'/'))), "d MMM yyyy");
}

// Each pattern is checked twice: as a string, and as rendered by the C locale. That locale gives
// English month names and AM/PM, so the shown texts do not depend on the machine.
TEST(SessionTitleFormats, PickerPatternsBecomeQtDisplayFormats)
{
    // 14:05:09 is chosen so 12-hour formats must show PM and a seconds field is visibly non-zero.
    const QDateTime afternoon(QDate(2026, 3, 4), QTime(14, 5, 9));
    struct Case {
        const char *name, *picker, *qt, *shown;
    } cases[] = {
        {"designed date", "dd MMM yyyy", "dd MMM yyyy", "04 Mar 2026"},
        {"designed time, quoted colon", "HH':'mm", "HH':'mm", "14:05"},
        {"12-hour with marker", "hh:mm tt", "hh:mm AP", "02:05 PM"},
        {"12-hour without marker gets one", "hh:mm:ss", "hh:mm:ss AP", "02:05:09 PM"},
        {"one-letter marker", "h:mm t", "h:mm AP", "2:05 PM"},
        {"upper-case year of the custom option", "MMM d, YYYY", "MMM d, yyyy", "Mar 4, 2026"},
        {"short and odd years", "y/yyy", "yy/yyyy", "26/2026"},
        {"quoted literal text", "d 'de' MMMM", "d 'de' MMMM", "4 de March"},
        {"a quote", "HH''mm", "HH''mm", "14'05"},
        {"a quote in quoted text", "H 'o''clock'", "H 'o''clock'", "14 o'clock"},
        {"letter without meaning is literal", "dd g", "dd 'g'", "04 g"},
        {"diagnostic pair", "dMMMyyyy", "dMMMyyyy", "4Mar2026"},
        {"long names", "dddd, MMMM dd", "dddd, MMMM dd", "Wednesday, March 04"},
    };
    for (const Case &c : cases) {
        const QString qt = PickerFormatToQt(QString::fromUtf8(c.picker));
        EXPECT_EQ(Std(qt), c.qt) << c.name;
        EXPECT_EQ(Std(QLocale::c().toString(afternoon, qt)), c.shown) << c.name;
    }
}

// The cycle returns to where it started: the third step yields the first date again, now paired
// with "hh:mm".
TEST(SessionTitleFormats, TheDiagnosticCyclesThroughThreePairs)
{
    EXPECT_EQ(NextPickerFormats(QStringLiteral("MMM d, yyyy")), std::make_pair(QStringLiteral("d MMM yyyy"), QStringLiteral("hh:mm:ss")));
    EXPECT_EQ(NextPickerFormats(QStringLiteral("d MMM yyyy")), std::make_pair(QStringLiteral("dMMMyyyy"), QStringLiteral("hhmmss")));
    EXPECT_EQ(NextPickerFormats(QStringLiteral("dMMMyyyy")), std::make_pair(QStringLiteral("MMM d, yyyy"), QStringLiteral("hh:mm")));
}

// The expected points imply the designed size is 677 by 165. The form centre (500, 400) minus half
// that size gives (162, 318). Clamping to the 1280 by 1024 area gives (603, 859).
TEST(SessionTitlePlace, CentredOnTheFormThenInsideTheWorkArea)
{
    const QSize size(TfSessionTitle::kDesignedWidth, TfSessionTitle::kDesignedHeight);
    // Centred on the form.
    EXPECT_EQ(PlaceSessionTitle(size, QRect(0, 0, 1001, 801), QRect(0, 0, 1280, 1024)),
              QRect(QPoint(500 - 338, 400 - 82), size));
    // A form hanging over the right and bottom edges: pulled back inside.
    EXPECT_EQ(PlaceSessionTitle(size, QRect(1000, 900, 600, 400), QRect(0, 0, 1280, 1024)),
              QRect(QPoint(1280 - 677, 1024 - 165), size));
    // A work area smaller than the dialog: the dialog shrinks to it and fills it.
    EXPECT_EQ(PlaceSessionTitle(size, QRect(0, 0, 1000, 800), QRect(10, 20, 500, 120)), QRect(10, 20, 500, 120));
}

class SessionTitleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The caller's long date format simplifies to "MMM d, yyyy", the date picker format
        // expected after FormShow.
        dialog.fDateTimeFormatCallback = [] { return QStringLiteral("dddd, MMMM d, yyyy"); };
        // The label format uses another notation, with "nn" for minutes. It renders the moment as
        // "2026/03/04 10:20:33.456".
        dialog.DateTimeFormat = QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz");
        dialog.SessionTime = moment;
        dialog.Title = QStringLiteral("Ms Client");
        // A fixed work area keeps the placement independent of the real screens.
        dialog.WorkArea = [] { return QRect(0, 0, 1280, 1024); };
    }

    // Non-zero seconds and milliseconds let the tests tell whether the moment came back untouched
    // or was rebuilt from the pickers.
    const QDateTime moment{QDate(2026, 3, 4), QTime(10, 20, 33, 456)};
    TfSessionTitle dialog;
};

TEST_F(SessionTitleTest, UntouchedPickersGiveTheMomentBackWithItsSeconds)
{
    dialog.FormShow();
    EXPECT_EQ(Std(dialog.DatePickerFormat()), "MMM d, yyyy");
    EXPECT_EQ(Std(dialog.TimePickerFormat()), "HH':'mm");
    EXPECT_EQ(Std(dialog.leTitle->text()), "Ms Client");
    EXPECT_EQ(Std(dialog.lCurrentDateTime->text()), "2026/03/04 10:20:33.456");
    // The expected text uses the picker's own locale, so it matches on any system language.
    EXPECT_EQ(Std(dialog.eDateFormat->text()), Std(dialog.dtSessionDate->locale().toString(moment.date(), "MMM d, yyyy")));
    dialog.leTitle->setText(QStringLiteral("Mr Other"));
    dialog.bOKClick();
    EXPECT_EQ(dialog.ModalResult(), mrOk);
    EXPECT_EQ(Std(dialog.Title), "Mr Other");
    EXPECT_EQ(dialog.SessionTime, moment);
}

// An edit keeps only the date, hours and minutes. Returning the pickers to the original values
// restores the full moment, so the result depends on the final values and not on whether any edit
// happened.
TEST_F(SessionTitleTest, AChangedDateOrTimeZeroesSecondsAndMilliseconds)
{
    struct Case {
        const char *name;
        std::function<void(TfSessionTitle &)> change;
        QDateTime expected;
    } cases[] = {
        {"date", [](TfSessionTitle &d) { d.dtSessionDate->setDate(QDate(2026, 3, 5)); },
         QDateTime(QDate(2026, 3, 5), QTime(10, 20))},
        {"minute", [](TfSessionTitle &d) { d.dtSessionTime->setTime(QTime(10, 21)); },
         QDateTime(QDate(2026, 3, 4), QTime(10, 21))},
        {"changed and back", [](TfSessionTitle &d) {
             d.dtSessionDate->setDate(QDate(2026, 3, 5));
             d.dtSessionDate->setDate(QDate(2026, 3, 4));
         }, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 33, 456))},
    };
    for (const Case &c : cases) {
        // Reset before each case, because bOKClick writes the result back into SessionTime.
        dialog.SessionTime = moment;
        dialog.FormShow();
        c.change(dialog);
        // The label follows each picker change immediately, formatted with DateTimeFormat.
        EXPECT_EQ(Std(dialog.lCurrentDateTime->text()), Std(FormatDateTime(dialog.DateTimeFormat, c.expected))) << c.name;
        dialog.bOKClick();
        EXPECT_EQ(dialog.SessionTime, c.expected) << c.name;
    }
}

// Every mode is run through ShowModal, so the cases check the texts set for that mode and the
// result of each button.
TEST_F(SessionTitleTest, EachModeHasItsButtonsAndAnswers)
{
    struct Case {
        TSessionNameMode mode;
        const char *title, *ok, *cancel;
        bool pressOk;
        int result;
    } cases[] = {
        {snmQuestion, "Record Plendo Session?", "Yes", "No", true, mrOk},
        {snmQuestion, "Record Plendo Session?", "Yes", "No", false, mrCancel},
        {snmNewStop, "Record Plendo Session", "OK", "Stop recording", false, mrCancel},
        {snmCancel, "Record Plendo Session", "OK", "Cancel", true, mrOk},
        {snmRename, "Record Plendo Session", "OK", "Cancel", false, mrCancel},
    };
    for (const Case &c : cases) {
        dialog.SessionNameMode = c.mode;
        QString title, ok, cancel;
        // A zero-delay timer fires only once the modal loop is running. It reads the texts while
        // the dialog is shown and then clicks a button to end the loop; without it, ShowModal
        // would wait forever.
        QTimer::singleShot(0, &dialog, [&] {
            title = dialog.lTitle->text();
            ok = dialog.bOK->text();
            cancel = dialog.bCancel->text();
            (c.pressOk ? dialog.bOK : dialog.bCancel)->click();
        });
        // In snmNewStop, "Stop recording" is the cancel button and answers mrCancel.
        EXPECT_EQ(dialog.ShowModal(), c.result) << c.title << " " << c.cancel;
        EXPECT_EQ(Std(title), c.title);
        EXPECT_EQ(Std(ok), c.ok);
        EXPECT_EQ(Std(cancel), c.cancel);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(SessionTitleTest, EnterAcceptsAndEscapeCancelsFromTheNameBox)
{
    // Return runs first and stores "Ms Client jr". The Escape pass types " jr" again but must
    // leave Title as it was.
    for (const auto &[key, result] : {std::pair{Qt::Key_Return, int(mrOk)}, std::pair{Qt::Key_Escape, int(mrCancel)}}) {
        // The init-capture copies the key into the lambda, which runs later from the event loop.
        // The other captures still refer to the fixture.
        QTimer::singleShot(0, &dialog, [&, key = key] {
            QTest::keyClicks(dialog.leTitle, QStringLiteral(" jr"));
            QTest::keyClick(dialog.leTitle, key);
        });
        EXPECT_EQ(dialog.ShowModal(), result);
    }
    // Only one " jr" survives, which shows that Escape does not write the name box back to Title.
    EXPECT_EQ(Std(dialog.Title), "Ms Client jr");
}

TEST_F(SessionTitleTest, TheDialogShrinksToASmallWorkArea)
{
    // This area is smaller than 677 by 165 in both directions, so the dialog takes the area's
    // exact rectangle.
    dialog.WorkArea = [] { return QRect(0, 0, 400, 120); };
    dialog.FormShow();
    EXPECT_EQ(dialog.geometry(), QRect(0, 0, 400, 120));
}

TEST_F(SessionTitleTest, TheTranslatorGetsTheCodeTextsInOrder)
{
    QStringList seen;
    // An identity translator that records its input shows which texts are passed and in what
    // order. "OK" and the title without a question mark are not among them.
    dialog.ProcessStrings([&](const QString &s) {
        seen << s;
        return s;
    });
    EXPECT_EQ(seen, (QStringList{"Stop recording", "Cancel", "Yes", "No", "Record Plendo Session?"}));
}

TEST_F(SessionTitleTest, ADoubleClickOnTheTitleShowsThePickersAndSwitchesTheirFormats)
{
    // FormShow sets the starting pair to "MMM d, yyyy" and "HH':'mm", so the first double click
    // moves to "d MMM yyyy" and "hh:mm:ss".
    dialog.FormShow();
    QStringList captions, texts;
    // Replacing ShowDetails collects each report instead of opening a message box.
    dialog.ShowDetails = [&](const QString &caption, const QString &text) {
        captions << caption;
        texts << text;
    };
    const QStringList dates{"d MMM yyyy", "dMMMyyyy", "MMM d, yyyy"};
    const QStringList times{"hh:mm:ss", "hhmmss", "hh:mm"};
    for (int i = 0; i < 3; ++i) {
        QTest::mouseDClick(dialog.lTitle, Qt::LeftButton);
        EXPECT_EQ(Std(dialog.DatePickerFormat()), Std(dates[i]));
        EXPECT_EQ(Std(dialog.TimePickerFormat()), Std(times[i]));
        // The time picker's display format follows each switch, converted to Qt's notation, for
        // example "hh:mm:ss" to "hh:mm:ss AP".
        EXPECT_EQ(Std(dialog.dtSessionTime->displayFormat()), Std(PickerFormatToQt(times[i])));
    }
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(captions, QStringList(3, QStringLiteral("Component Details")));
    // The first report contains "MMM d, yyyy" and the second "hh:mm:ss", the formats in effect
    // before each switch. So each report describes the pickers as they were when the click
    // arrived.
    EXPECT_TRUE(texts[0].contains(QStringLiteral("MMM d, yyyy"))) << Std(texts[0]);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("hh:mm:ss"))) << Std(texts[1]);
}

} // namespace
