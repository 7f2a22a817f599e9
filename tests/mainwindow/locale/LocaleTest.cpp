// The form's language and regional steps of start-up: translation generation, the date and time
// formats, the interface languages and the thumbnail cache's limit; on the unit and on the form.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLocale>

#include "DataFolders.h"
#include "DataTestSupport.h"
#include "DatePattern.h"
#include "AboutBox.h"
#include "DialogMessage.h"
#include "ImageCache.h"
#include "LocaleSettings.h"
#include "PlendoMain.h"
#include "PlendoOptions.h"
#include "QuilOptionsDlg.h"
#include "WinHelpers.h"
#include "XLate.h"
#include "XML.h"

namespace {

// Converts to std::string so that EXPECT_EQ against character literals prints readable text on
// failure.
std::string S(const QString &s)
{
    return s.toStdString();
}

// Each test starts with cleared form hooks. Its Seam hook appends every seam name to seams, so a
// test can prove that no seam ran by checking that seams is empty.
class LocaleTest : public datatest::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // DefaultFormatSettings is global state that DateTimeFormats rewrites; saving it here and
        // restoring it in TearDown keeps one test's formats from reaching the next.
        savedFormats = DefaultFormatSettings();
        TfPlendo::Hooks() = {};
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams << name; };
    }
    void TearDown() override
    {
        // The hooks are cleared first, so the Seam lambda that captures this can no longer fire
        // once the fixture is torn down.
        TfPlendo::Hooks() = {};
        DefaultFormatSettings() = savedFormats;
        TempHome::TearDown();
    }

    // The option model with the program's definitions, as the form loads it.
    void LoadDefinitions(TQuilOptionsDlg &options)
    {
        options.xmlDefinition()->XMLFromString(OptionDefinitionsText());
    }
    // Reads the Language option's child elements in stored order: their values, plus each one's
    // TITLE attribute when titles is given.
    static QStringList Choices(TQuilOptionsDlg &options, QStringList *titles = nullptr)
    {
        QStringList values;
        for (const TXMLElement *c : options.defaultFromName(QStringLiteral("Language"))->Elements()) {
            values << c->Value();
            if (titles)
                *titles << c->GetAttribute(QStringLiteral("TITLE"));
        }
        return values;
    }
    // A page that is missing counts as shown; otherwise the page's Hidden attribute decides,
    // through BooleanFromValue.
    static bool PageHidden(TQuilOptionsDlg &options, const QString &page)
    {
        const TXMLElement *p = TQuilOptionsDlg::PageFromXML(options.xmlDefinition(), page);
        return p && TQuilOptionsDlg::BooleanFromValue(p->GetAttribute(QStringLiteral("Hidden")));
    }

    TFormatSettings savedFormats;
    QStringList seams;
};

} // namespace

// Modes are compared without regard to case. "SystemLong" and "SystemShort" pick the matching
// format from fs, and any other mode (Custom, empty or "Unset") falls back to the pattern passed
// in. dtfsBoth joins the two halves with one space, for example "LD ST", while dtfsDate and
// dtfsTime return a single half.
TEST(LocaleUnits, DateTimeFormatFollowsTheModes)
{
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.ShortDateFormat = QStringLiteral("SD");
    fs.LongDateFormat = QStringLiteral("LD");
    fs.ShortTimeFormat = QStringLiteral("ST");
    fs.LongTimeFormat = QStringLiteral("LT");
    struct Case {
        TDateTimeFormatStyle style;
        const char *dateMode;
        const char *timeMode;
        const char *expected;
    };
    const Case cases[] = {
        {dtfsBoth, "SystemLong", "SystemShort", "LD ST"},
        {dtfsBoth, "systemshort", "SYSTEMLONG", "SD LT"},
        {dtfsBoth, "Custom", "Custom", "MMM d, YYYY hh:mm:ss am/pm"},
        {dtfsBoth, "", "Unset", "MMM d, YYYY hh:mm:ss am/pm"},
        {dtfsDate, "SystemLong", "Custom", "LD"},
        {dtfsTime, "SystemLong", "SystemLong", "LT"},
        {dtfsTime, "Custom", "Custom", "hh:mm:ss am/pm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(DateTimeFormatFor(c.style, QString::fromLatin1(c.dateMode), QStringLiteral("MMM d, YYYY"),
                                      QString::fromLatin1(c.timeMode), QStringLiteral("hh:mm:ss am/pm"), fs)),
                  c.expected)
            << c.dateMode << " " << c.timeMode;
}

// Regional codes add the country in brackets, and lower-case or two-letter codes are also
// accepted. An unknown code comes back unchanged and an empty code gives an empty name.
TEST(LocaleUnits, LanguageNamesComeFromTheLocales)
{
    const char *cases[][2] = {
        {"ENU", "English"},   {"DEU", "German"},    {"ENG", "English (United Kingdom)"},
        {"DES", "German (Switzerland)"}, {"CHT", "Chinese (Taiwan)"}, {"CHS", "Chinese"},
        {"FRA", "French"},    {"FRC", "French (Canada)"}, {"PTB", "Portuguese"},
        {"PTG", "Portuguese (Portugal)"}, {"ISL", "Icelandic"}, {"JPN", "Japanese"},
        {"afr", "Afrikaans"}, {"fr", "French"},      {"XYZ", "XYZ"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S(LanguageName(QString::fromLatin1(c[0]))), c[1]) << c[0];
}

// --Xlate puts the translator into generation mode, and building TLocaleSettings collects the
// form's label texts at once. TranslationGeneration then removes the lTitle and lUpdateCount pairs
// but keeps lOther. It adds every constant string and runs the generation passes, and no seam
// fires.
TEST_F(LocaleTest, GenerationModeCollectsTheConstantTextsButNotTheRunningCaptions)
{
    StartAs(QStringLiteral("Plendo"), {QStringLiteral("--Xlate")});
    QWidget form;
    form.setObjectName(QStringLiteral("fTest"));
    for (const char *name : {"lTitle", "lUpdateCount", "lOther"}) {
        auto *l = new QLabel(QStringLiteral("Text of ") + QString::fromLatin1(name), &form);
        l->setObjectName(QString::fromLatin1(name));
    }
    TQuilOptionsDlg options;
    TLocaleSettings locale(&form, options);
    TXlate &xl = locale.Translator();
    ASSERT_TRUE(xl.genMode());
    ASSERT_GE(xl.Strings().IndexOfPair(QStringLiteral("lTitle"), QStringLiteral("Text of lTitle")), 0)
        << "the form was translated (collected) when made";

    QStringList passes;
    // Replacing the callables of entries 1 and 5 turns those passes into recorders. The expected
    // list "report", "update" shows that the entries run in index order and that each one is given
    // the locale's own translator.
    locale.GenerationForms[1].second = [&](TXlate &x) {
        EXPECT_EQ(&x, &xl);
        passes << QStringLiteral("report");
    };
    locale.GenerationForms[5].second = [&](TXlate &) { passes << QStringLiteral("update"); };
    // The lookup maps an object name to an object; here it searches the form's children.
    locale.TranslationGeneration([&](const QString &name) { return form.findChild<QObject *>(name); });

    EXPECT_LT(xl.Strings().IndexOfPair(QStringLiteral("lTitle"), QStringLiteral("Text of lTitle")), 0);
    EXPECT_LT(xl.Strings().IndexOfPair(QStringLiteral("lUpdateCount"), QStringLiteral("Text of lUpdateCount")), 0);
    EXPECT_GE(xl.Strings().IndexOfPair(QStringLiteral("lOther"), QStringLiteral("Text of lOther")), 0);
    for (const QString &text : ConstStrings())
        EXPECT_GE(xl.Strings().IndexOfOriginal(text), 0) << S(text);
    EXPECT_EQ(passes, (QStringList{QStringLiteral("report"), QStringLiteral("update")}));
    EXPECT_EQ(seams, QStringList{});
    // The report configuration's own pass collected its texts.
    EXPECT_GE(xl.Strings().IndexOfOriginal(QStringLiteral("Plendo Session Report Configuration")), 0);
    // The usage data viewer's pass: its window texts and its strings.
    EXPECT_GE(xl.Strings().IndexOfPair(QStringLiteral("fUsageData"), QStringLiteral("Usage Data")), 0);
    EXPECT_GE(xl.Strings().IndexOfOriginal(QStringLiteral("Counter")), 0);
    // The session dialogs' passes: the notes window as a form, the title dialog with its code texts.
    for (const char *text : {"Your replacement notes", "Session name", "Stop recording", "Record Plendo Session?"})
        EXPECT_GE(xl.Strings().IndexOfOriginal(QString::fromUtf8(text)), 0) << text;
}

// Without --Xlate, genMode is false, so TranslationGeneration runs no pass, fires no seam and adds
// no constant string.
TEST_F(LocaleTest, OutsideGenerationModeNothingIsCollected)
{
    QWidget form;
    TQuilOptionsDlg options;
    TLocaleSettings locale(&form, options);
    ASSERT_FALSE(locale.Translator().genMode());
    bool ran = false;
    locale.GenerationForms[0].second = [&](TXlate &) { ran = true; };
    locale.TranslationGeneration([](const QString &) { return nullptr; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(seams.isEmpty());
    EXPECT_LT(locale.Translator().Strings().IndexOfOriginal(ConstStrings().first()), 0);
}

// Setting longestFormattedDate to a valid value first shows that DateTimeFormats clears it. For
// en_US the times use "h:nn" with AM/PM, so 21:04 formats as "9:04 PM". The Locale log line gives
// the language number in decimal and then as four lower-case hex digits; a number 10 would read
// "10=000a".
TEST_F(LocaleTest, TimeFormatsComeFromTheLocaleAndAreLogged)
{
    StartLogging();
    QWidget form;
    TQuilOptionsDlg options;
    LoadDefinitions(options);
    TLocaleSettings locale(&form, options);
    locale.longestFormattedDate = QDateTime(QDate(2022, 1, 25), QTime(10, 22));

    locale.DateTimeFormats(QLocale(QStringLiteral("en_US")));
    const TFormatSettings &fs = DefaultFormatSettings();
    EXPECT_EQ(S(fs.ShortTimeFormat), "h:nn AM/PM");
    EXPECT_EQ(S(fs.LongTimeFormat), "h:nn:ss AM/PM");
    EXPECT_FALSE(locale.longestFormattedDate.isValid());
    // The options' defaults: the long date and the short time.
    EXPECT_EQ(locale.getDateTimeFormat(dtfsBoth), fs.LongDateFormat + QStringLiteral(" h:nn AM/PM"));
    EXPECT_EQ(S(FormatDateTime(locale.getDateTimeFormat(dtfsTime), QDateTime(QDate(2022, 1, 5), QTime(21, 4)))), "9:04 PM");
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Time/Date formats: [h:nn:ss AM/PM], [h:nn AM/PM], [%1], [%2]")
                                 .arg(fs.LongDateFormat, fs.ShortDateFormat)))
        << S(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Time/Date values: date=%1, time=h:nn AM/PM, datetime4=%1 h:nn AM/PM").arg(fs.LongDateFormat)))
        << S(log);
    const int number = int(QLocale::English);
    EXPECT_TRUE(log.contains(QStringLiteral("Locale: en_US (%1=%2)").arg(number).arg(number, 4, 16, QLatin1Char('0')))) << S(log);

    // de_DE gives 24-hour formats with a leading zero and no AM/PM.
    locale.DateTimeFormats(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(S(DefaultFormatSettings().ShortTimeFormat), "hh:nn");
    EXPECT_EQ(S(DefaultFormatSettings().LongTimeFormat), "hh:nn:ss");
}

// Each translation file is named program.CODE.X with an XLATE root. The offered codes are the file
// codes, the current locale ITA (which has no file) and the native locale, with duplicates removed
// and sorted without regard to case. Titles come from the language names, and the current locale
// becomes the value without being marked as changed.
TEST_F(LocaleTest, LanguagesOfferedAreTheTranslatorsNamed)
{
    StartLogging();
    const QString native = TXlate::NativeLocale();
    for (const char *code : {"DEU", "FRA"})
        ASSERT_TRUE(testsupport::writeFile(program + QStringLiteral(".") + QString::fromLatin1(code) + QStringLiteral(".X"),
                                           QByteArrayLiteral("<XLATE/>")));
    QWidget form;
    TQuilOptionsDlg options;
    LoadDefinitions(options);
    TLocaleSettings locale(&form, options);
    locale.Translator().SetLocale(QStringLiteral("ITA")); // a locale without a file of its own

    locale.Languages(0);
    QStringList expected{QStringLiteral("DEU"), QStringLiteral("FRA"), QStringLiteral("ITA"), native};
    expected.removeDuplicates();
    expected.sort(Qt::CaseInsensitive);
    QStringList titles;
    EXPECT_EQ(Choices(options, &titles), expected);
    EXPECT_EQ(titles.at(expected.indexOf(QStringLiteral("DEU"))), QStringLiteral("German"));
    EXPECT_EQ(titles.at(expected.indexOf(QStringLiteral("ITA"))), QStringLiteral("Italian"));
    EXPECT_EQ(S(options.GetStringValue(QStringLiteral("Language"))), "ITA");
    EXPECT_FALSE(options.getValueChanged(QStringLiteral("Language"))) << "not saved unless the user changes it";
    EXPECT_FALSE(PageHidden(options, QStringLiteral("Language")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Checkpoint: language set to ITA")));

    // Run again (a new list replaces the old one, nothing doubles).
    locale.Languages(0);
    EXPECT_EQ(Choices(options), expected);
}

// With the native language as the only choice, the Language page is hidden for debug mode 0 and
// shown for 1.
TEST_F(LocaleTest, ASingleLanguageHidesTheLanguagePageUnlessDebugging)
{
    for (int debugMode : {0, 1}) {
        QWidget form;
        TQuilOptionsDlg options;
        LoadDefinitions(options);
        TLocaleSettings locale(&form, options);
        locale.Translator().SetLocale(TXlate::NativeLocale());
        locale.Languages(debugMode);
        EXPECT_EQ(Choices(options), QStringList{TXlate::NativeLocale()}) << debugMode;
        EXPECT_EQ(PageHidden(options, QStringLiteral("Language")), debugMode == 0) << debugMode;
    }
}

// ---- On the form --------------------------------------------------------------------------------

namespace {

// Creates the real form. Each dialog answers No, SaveXML reports success without writing anything,
// and the form catalogue is written into the versioned Run folder under root, where the form
// expects it.
class LocaleFormTest : public LocaleTest {
protected:
    void SetUp() override
    {
        LocaleTest::SetUp();
        EarlyTermination = false;
        StartingUp = false;
        SetDialogMessage([](const QString &, const QString &, int, const QStringList &) { return dmResultNo; });
        TfPlendo::Hooks().SaveXML = [](TfPlendo &, bool) { return true; };
        const QString major = ProgramVersionText(QStringLiteral("1"), true);
        ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/data/plendo/common/PlendoV") + major + QStringLiteral("/Run/Plendo.zav"),
                                           datatest::kFormCatalogue));
    }
    void TearDown() override
    {
        // The form is destroyed first, while the dialog answer and the hooks are still in place
        // for its shutdown.
        form.reset();
        SetDialogMessage({});
        EarlyTermination = false;
        StartingUp = false;
        LocaleTest::TearDown();
    }
    // Extra arguments follow the fixed flags. A failed check here ends only Start, and the calling
    // test carries on.
    void Start(const QStringList &args)
    {
        StartAs(QStringLiteral("Plendo"), QStringList{QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                                      QStringLiteral("--NOPREFLIGHT"), QStringLiteral("--Logging")} +
                                              args);
        StartLog();
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
    }
    // A picture larger than full HD, loaded through the form's thumbnail cache.
    QSize LoadedSize()
    {
        // 2400 x 1350 is larger than 1920 x 1080 in both directions and has the same 16:9 shape,
        // so a limit of 1920 x 1080 scales it by 0.8 to exactly 1920 x 1080.
        const QString big = root + QStringLiteral("/big.png");
        QImage picture(2400, 1350, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        EXPECT_TRUE(picture.save(big));
        return form->Folders().ImageCache()->GetImage(big).size();
    }

    std::unique_ptr<TfPlendo> form;
};

} // namespace

TEST_F(LocaleFormTest, CreationSetsFormatsLanguagesAndTheFullHDLimit)
{
    Start({});
    TImageCache *cache = form->Folders().ImageCache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->MaxImageWidth.load(), 1920);
    EXPECT_EQ(cache->MaxImageHeight.load(), 1080);
    EXPECT_EQ(LoadedSize(), QSize(1920, 1080));
    EXPECT_FALSE(cache->LoadingImage().isNull());
    EXPECT_FALSE(cache->NotFoundImage().isNull());
    EXPECT_NE(cache->LoadingImage(), cache->NotFoundImage());

    EXPECT_EQ(Choices(form->odMain()), QStringList{TXlate::NativeLocale()});
    EXPECT_EQ(form->odMain().GetStringValue(QStringLiteral("Language")), form->Locale().Translator().Locale());
    form.reset();
    const QString log = LogText();
    int at = 0;
    // Each search starts where the previous line was found, so the log lines must appear in this
    // order.
    for (const char *line : {"Loading XML:", "Time/Date formats: [", "Time/Date values: date=", "Locale: ",
                             "Checkpoint: language set to "}) {
        at = int(log.indexOf(QString::fromLatin1(line), at));
        EXPECT_GE(at, 0) << line;
    }
    // The absence of these seam names shows that the form ran its real steps.
    for (const char *seam : {"Seam: RegisterConstStrings", "Seam: ThumbnailLimits", "Seam: DateTimeFormats", "Seam: Languages",
                             "Seam: Translate "})
        EXPECT_FALSE(log.contains(QString::fromLatin1(seam))) << seam;
}

TEST_F(LocaleFormTest, WithoutTheHDLimitPicturesKeepTheirSize)
{
    // An empty HDImageLimit value turns the limit off: MaxImageWidth is 0 and the picture keeps
    // its 2400 x 1350 size.
    Start({QStringLiteral("--OPTION=HDImageLimit=")});
    EXPECT_EQ(form->Folders().ImageCache()->MaxImageWidth.load(), 0);
    EXPECT_EQ(LoadedSize(), QSize(2400, 1350));
}

TEST_F(LocaleFormTest, GenerationModeWritesTheConstantTextsAtTheEnd)
{
    const QString stem = root + QStringLiteral("/xlate/Plendo");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/xlate")));
    // -XStem sets the stem of the generation file's name, checked through startsWith below.
    Start({QStringLiteral("--Xlate"), QStringLiteral("-XStem=") + stem});
    const QString file = form->Locale().Translator().GenerationFile();
    EXPECT_TRUE(file.startsWith(stem)) << S(file);
    // The file is written when the form is destroyed, so the form is reset before the file is
    // read.
    form.reset();
    TXML written;
    written.XMLFromFile(file);
    const TXMLElement *table = written.FirstElement(QStringLiteral("XLATE"));
    ASSERT_TRUE(table);
    QStringList bases;
    for (const TXMLElement *item : table->Elements())
        bases << item->GetAttribute(QStringLiteral("BASE"));
    for (const QString &text : ConstStrings())
        EXPECT_TRUE(bases.contains(text)) << S(text);
    EXPECT_TRUE(bases.contains(QStringLiteral("Plendo-provided notes")));
    EXPECT_FALSE(LogText().contains(QStringLiteral("Seam: Translate TfSessionNotes")));
    // The update dialog's texts: its components' and those it builds in code.
    for (const char *text : {"Show installed updates", "Check for updates", "The following updates to be installed by: "})
        EXPECT_TRUE(bases.contains(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(LogText().contains(QStringLiteral("Seam: Translate TfUpdate")));
}
