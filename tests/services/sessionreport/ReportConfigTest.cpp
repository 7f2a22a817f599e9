// The report configuration: defaults filled and stripped, the header text colour, counting of
// changed settings and commands, the logo choice.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "SessionReportConfig.h"

namespace {

// Test harness around the configuration dialog: the dialog edits xml through a pointer, and the
// two tracking hooks record which controls were counted as changed and which commands were run, so
// tests can check both what was written and what was counted.
struct CountingConfig {
    // Declared before the dialog, so it is built before and destroyed after it, and the pointer
    // the dialog holds stays valid for the dialog's whole life.
    TXMLElement xml{QStringLiteral("SESSIONCONFIG")};
    TfSessionReportConfig dialog;
    QStringList controls, actions;

    CountingConfig()
    {
        dialog.SessionConfigXML = &xml;
        // Only controls reported through this hook land in controls; the tests read an empty list
        // as "nothing counted as changed".
        dialog.bcs.TrackControl = [this](QObject *c) { controls << c->objectName(); };
        // Each command is kept as prefix, a backslash, then the action's object name, e.g.
        // "Session Report Configuration\aOK".
        dialog.bcs.TrackAction = [this](const QString &prefix, QAction *a) { actions << prefix + u'\\' + a->objectName(); };
    }
    // Tests set attributes, BaseDir and hooks first, then call this, then trigger commands; values
    // set on xml after loading are not shown in the controls.
    void Load() { dialog.LoadControls(false); }
};

} // namespace

TEST(ReportConfig, OnlyDefaultsLeaveTheDerivedTextColourAlone)
{
    // Empty, and holding every default: OK writes the text colour, which never equals "$00".
    for (bool withDefaults : {false, true}) {
        CountingConfig c;
        if (withDefaults)
            SetReportConfigDefaults(&c.xml, true);
        c.Load();
        c.dialog.aOK->trigger();
        // Attributes() gives "NAME=value" texts, so this checks that no other attribute survives
        // OK: every default is stripped when written.
        EXPECT_EQ(c.xml.Attributes(), QStringList{QStringLiteral("CFG_HEADERTEXTCOLOR=clBlack")}) << withDefaults;
        EXPECT_EQ(c.dialog.result(), QDialog::Accepted);
    }
}

TEST(ReportConfig, FillAndStripDefaults)
{
    TXMLElement xml(QStringLiteral("SESSIONCONFIG"));
    xml.SetAttribute(QStringLiteral("CFG_TITLE"), QStringLiteral("Mine"));
    xml.SetAttribute(QStringLiteral("CFG_ANIMATION"), QStringLiteral("Animation"));
    // Filling adds only the missing defaults: the existing CFG_TITLE keeps "Mine", and the two
    // given plus the filled ones make 13.
    SetReportConfigDefaults(&xml, true);
    EXPECT_EQ(xml.Attributes().size(), 13);
    EXPECT_EQ(xml.GetAttribute(QStringLiteral("CFG_TITLE")), QStringLiteral("Mine"));
    EXPECT_EQ(xml.GetAttribute(QStringLiteral("CFG_LOGOFILE")), QStringLiteral("!"));
    // Stripping removes attributes equal to their default; CFG_ANIMATION goes because "Animation"
    // is its default, while the changed title stays.
    SetReportConfigDefaults(&xml, false);
    EXPECT_EQ(xml.Attributes(), QStringList{QStringLiteral("CFG_TITLE=Mine")});
}

TEST(ReportConfig, HeaderTextColour)
{
    struct Case {
        const char *header;
        TColor text;
    } const cases[] = {
        {"$00FFF5E2", clBlack}, // the default
        {"$00800000", clWhite}, // dark blue: 128 x 0.299
        {"$00000080", clWhite}, // red counts whole: 128 is at most 128
        {"$00000081", clBlack},
        {"clBlack", clWhite},
    };
    for (const Case &k : cases) {
        TColor c = 0;
        // StringToColor accepts both the named form and the "$00" hex form, and fails by returning
        // false.
        ASSERT_TRUE(StringToColor(QString::fromLatin1(k.header), c)) << k.header;
        EXPECT_EQ(HeaderTextColor(c), k.text) << k.header;
    }
    // Through the dialog: the bar's colour gives the written text colour.
    CountingConfig c;
    c.xml.SetAttribute(QStringLiteral("CFG_HEADERCOLOR"), QStringLiteral("$00800000"));
    c.Load();
    // The dialog derives the text colour from the loaded bar colour before OK is pressed.
    EXPECT_EQ(c.dialog.HeaderTextColour(), clWhite);
    c.dialog.aOK->trigger();
    EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_HEADERTEXTCOLOR")), QStringLiteral("clWhite"));
    // The hex text read in is written back under its colour name when one exists, so this value is
    // not an exact round trip.
    EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_HEADERCOLOR")), QStringLiteral("clNavy")); // the named colour
}

TEST(ReportConfig, ColourTextsRoundTrip)
{
    for (const char *text : {"clRed", "$00123456", "clNavy"}) {
        CountingConfig c;
        c.xml.SetAttribute(QStringLiteral("CFG_HEADERCOLOR"), QString::fromLatin1(text));
        c.Load();
        c.dialog.aOK->trigger();
        EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_HEADERCOLOR")), QString::fromLatin1(text));
        // A colour loaded and written back unchanged counts no control.
        EXPECT_TRUE(c.controls.isEmpty()) << c.controls.join(u',').toStdString();
    }
    // A colour chosen in the dialog is written as the colour text.
    CountingConfig c;
    c.Load();
    // The hook replaces the colour picker: it sets the colour and returns true as if the user
    // accepted it.
    c.dialog.ChooseColor = [](TColor &color) { color = clMaroon; return true; };
    c.dialog.aChangeColor->trigger();
    c.dialog.aOK->trigger();
    EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_HEADERCOLOR")), QStringLiteral("clMaroon"));
    EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_HEADERTEXTCOLOR")), QStringLiteral("clWhite"));
    // The changed bar colour is counted once, as pHeader.
    EXPECT_EQ(c.controls, QStringList{QStringLiteral("pHeader")});
}

TEST(ReportConfig, CountsChangedSettingsOnceAndEveryCommand)
{
    CountingConfig c;
    c.Load();
    c.dialog.aOK->trigger();
    EXPECT_TRUE(c.controls.isEmpty());
    // OK is counted as a command even when no setting changed.
    EXPECT_EQ(c.actions, QStringList{QStringLiteral("Session Report Configuration\\aOK")});

    CountingConfig t;
    t.Load();
    t.dialog.eTitle->setText(QStringLiteral("Our report"));
    t.dialog.aOK->trigger();
    EXPECT_EQ(t.controls, QStringList{QStringLiteral("eTitle")});
    // A changed title is written before the derived text colour, and the title box is the only
    // control counted.
    EXPECT_EQ(t.xml.Attributes(), (QStringList{QStringLiteral("CFG_TITLE=Our report"), QStringLiteral("CFG_HEADERTEXTCOLOR=clBlack")}));

    // Check boxes write Y/N; the default values command reloads the controls, not the element.
    CountingConfig d;
    d.xml.SetAttribute(QStringLiteral("CFG_INCLUDEDATE"), QStringLiteral("N"));
    d.xml.SetAttribute(QStringLiteral("CFG_TITLE"), QStringLiteral("Kept"));
    d.Load();
    EXPECT_FALSE(d.dialog.cbIncludeDate->isChecked());
    // The defaults command resets the controls only; the element keeps "Kept" until OK, and Cancel
    // never writes it.
    d.dialog.aDefaults->trigger();
    EXPECT_TRUE(d.dialog.cbIncludeDate->isChecked());
    EXPECT_EQ(d.xml.GetAttribute(QStringLiteral("CFG_TITLE")), QStringLiteral("Kept"));
    d.dialog.aCancel->trigger();
    EXPECT_EQ(d.xml.GetAttribute(QStringLiteral("CFG_TITLE")), QStringLiteral("Kept"));
    EXPECT_EQ(d.dialog.result(), QDialog::Rejected);
    // Loading counts no command; each triggered command is counted in the order it ran.
    EXPECT_EQ(d.actions, (QStringList{QStringLiteral("Session Report Configuration\\aDefaults"),
                                      QStringLiteral("Session Report Configuration\\aCancel")}));
}

TEST(ReportConfig, LogoChoice)
{
    QTemporaryDir base;
    // The trailing slash matters: "%BASEDIR%" is replaced by BaseDir with nothing added, so
    // "%BASEDIR%mine.png" must become dir + "mine.png".
    const QString dir = base.path() + u'/';
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("Plendo.png"), testsupport::pngBytes(Qt::red, 40, 20)));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("Your Logo.png"), testsupport::pngBytes(Qt::blue, 40, 20)));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("mine.png"), testsupport::pngBytes(Qt::green, 40, 20)));
    struct Case {
        const char *type, *file;
        const char *checked;
        QString shown;
    } cases[] = {
        {"2", "!", "rbPlendoLogo", dir + QStringLiteral("Plendo.png")},
        {"0", "!", "rbYourLogo", dir + QStringLiteral("Your Logo.png")},
        {"0", "%BASEDIR%mine.png", "rbYourLogo", dir + QStringLiteral("mine.png")},
        {"x", "%BASEDIR%mine.png", "rbYourLogo", dir + QStringLiteral("mine.png")}, // not a number: 0
        {"0", "%BASEDIR%gone.png", "rbYourLogo", dir + QStringLiteral("Your Logo.png")}, // falls back
        {"1", "!", "rbNoLogo", QString()},
    };
    for (const Case &k : cases) {
        CountingConfig c;
        // Set before Load, since the logo shown on load is looked up in this folder.
        c.dialog.BaseDir = dir;
        c.xml.SetAttribute(QStringLiteral("CFG_LOGOTYPE"), QString::fromLatin1(k.type));
        c.xml.SetAttribute(QStringLiteral("CFG_LOGOFILE"), QString::fromLatin1(k.file));
        c.Load();
        auto *rb = c.dialog.findChild<QRadioButton *>(QString::fromLatin1(k.checked));
        ASSERT_TRUE(rb);
        EXPECT_TRUE(rb->isChecked()) << k.type;
        EXPECT_EQ(c.dialog.DisplayedLogo(), k.shown) << k.type << k.file;
    }
    // Choosing a file checks "Your Logo"; clicking "Plendo Logo" is written as type 2.
    CountingConfig c;
    c.dialog.BaseDir = dir;
    c.xml.SetAttribute(QStringLiteral("CFG_LOGOTYPE"), QStringLiteral("1"));
    c.Load();
    c.dialog.ChooseLogo = [&](const QString &start) {
        EXPECT_TRUE(start.isEmpty()); // "!" offers no name
        return dir + QStringLiteral("mine.png");
    };
    // Choosing a file through the hook also switches the radio buttons to "Your Logo".
    c.dialog.aChangeImage->trigger();
    EXPECT_TRUE(c.dialog.rbYourLogo->isChecked());
    EXPECT_EQ(c.dialog.DisplayedLogo(), dir + QStringLiteral("mine.png"));
    // Switching to the program's logo changes only the picture shown; the chosen file name is
    // still written with type 2.
    c.dialog.rbPlendoLogo->click();
    EXPECT_EQ(c.dialog.DisplayedLogo(), dir + QStringLiteral("Plendo.png"));
    c.dialog.aOK->trigger();
    EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_LOGOTYPE")), QStringLiteral("2"));
    EXPECT_EQ(c.xml.GetAttribute(QStringLiteral("CFG_LOGOFILE")), dir + QStringLiteral("mine.png"));
    // Both the name box and the type group are counted, each once, in this order.
    EXPECT_EQ(c.controls, (QStringList{QStringLiteral("eLogo"), QStringLiteral("gbLogoType")}));
}

// "!" (no logo of the user's own chosen yet) is no file name: with "Your Logo" ticked the name box
// stays empty and says why, and OK keeps "!" (stripped as the default) without counting the box.
TEST(ReportConfig, NoLogoChosenShowsNoFileName)
{
    QTemporaryDir base; // without "Your Logo.png": no picture either
    // An empty text stands for no CFG_LOGOFILE attribute at all, so the missing attribute and an
    // explicit "!" are checked alike.
    for (const char *stored : {"", "!"}) {
        SCOPED_TRACE(stored);
        CountingConfig c;
        c.dialog.BaseDir = base.path() + u'/';
        if (*stored)
            c.xml.SetAttribute(QStringLiteral("CFG_LOGOFILE"), QString::fromLatin1(stored));
        c.Load();
        EXPECT_TRUE(c.dialog.rbYourLogo->isChecked());
        EXPECT_EQ(c.dialog.eLogo->text(), QString());
        EXPECT_TRUE(c.dialog.eLogo->placeholderText().startsWith(QStringLiteral("No logo of your own chosen yet")));
        // The name box is blank, yet the dialog still reports "!" as its logo file, which is what
        // OK writes and then strips.
        EXPECT_EQ(c.dialog.LogoFile(), QStringLiteral("!"));
        EXPECT_TRUE(c.dialog.DisplayedLogo().isEmpty());
        c.dialog.aOK->trigger();
        EXPECT_FALSE(c.xml.hasAttribute(QStringLiteral("CFG_LOGOFILE")));
        EXPECT_FALSE(c.controls.contains(QStringLiteral("eLogo")));
    }
}
