// The translator: its switches, the translation file names and attributes, look-ups, forms
// translated and switched back, generation mode and the locale codes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Params.h"
#include "RegConfig.h"
#include "TestSupport.h"
#include "WinHelpers.h"
#include "XLate.h"
#include "XML.h"

using testsupport::readFile;
using testsupport::writeFile;

// gtest calls a PrintTo overload it finds for a type it prints, so a failed EXPECT_EQ on two
// QStrings shows both texts in quotes rather than as raw bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Each test runs against its own temporary directory. That directory holds the program stem, the
// configuration directories and every translation file the test writes, so no state carries over
// except what TearDown resets.
class Xlate : public ::testing::Test {
protected:
    // QTemporaryDir deletes the directory and everything in it when the fixture is destroyed.
    QTemporaryDir tmp;
    QString stem; // the program's path without extension: <tmp>/bin/Plendo

    void SetUp() override
    {
        // Pointing both XDG variables into the temporary directory makes configuration files,
        // including the stored XlateLocale that storedLocale reads, be looked for there rather
        // than in the user's own settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tmp.filePath(QStringLiteral("xdg"))));
        stem = tmp.filePath(QStringLiteral("bin/Plendo"));
        // Must run before any TXlate is built, since TXlate reads its switches and stem from the
        // parameter list set up here.
        start({});
        // With the default locale set to English/United States and nothing stored, a TXlate with
        // no switch settles on ENU, which several tests expect.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
        // Resets the parameter list to an empty program name, so that a later test, including ones
        // outside this fixture, sees neither this test's switches nor a stem inside a directory
        // about to vanish.
        InitParamListFrom({QString()}, QString(), tmp.path());
        QLocale::setDefault(QLocale::c());
    }
    void start(const QStringList &args)
    {
        // Rebuilds the parameter list as if the program at stem had been launched with args. For
        // example, start({"-Xlate:deu"}) gives the argument list {stem, "-Xlate:deu"}.
        InitParamListFrom(QStringList{stem} + args, stem, tmp.path());
        InitVersionInfo();
    }
    void write(const QString &suffix, const QString &items)
    {
        // Wraps the given ITEM lines in an XML declaration and an XLATE root, with CRLF line ends,
        // and writes them as UTF-8. For example, suffix ".DEU.X" yields <tmp>/bin/Plendo.DEU.X. An
        // empty items string still gives a valid file with an empty root.
        ASSERT_TRUE(writeFile(stem + suffix, ("<?xml version=\"1.0\"?>\r\n<XLATE>\r\n" + items + "</XLATE>\r\n").toUtf8()));
    }
    QString storedLocale()
    {
        // The QObject owns the TRegConfig, so both are destroyed when this helper returns.
        QObject owner;
        TRegConfig reg(&owner);
        return reg.GetString(QStringLiteral("XlateLocale"));
    }
};

} // namespace

TEST_F(Xlate, SwitchesOnTheCommandLine)
{
    // The rows show how switches are parsed. A bare -Xlate turns on generation mode at ENU, and
    // -Xlate:code sets the locale in capitals. A one-letter code is ignored and a long code is cut
    // to nine characters. -XlateMore is not the switch at all. -XStem takes "=" or ":" before its
    // path, and dashes, slashes and case do not matter in the switch name.
    const struct {
        const char *param;
        bool gen;
        const char *locale; // expected locale ("" = the native ENU)
        const char *stem;   // expected stem ("" = the program's)
    } cases[] = {
        {"-Xlate", true, "ENU", ""},
        {"--xlate", true, "ENU", ""},
        {"/XLATE", true, "ENU", ""},
        {"-Xlate:deu", false, "DEU", ""},
        {"--Xlate:fra", false, "FRA", ""},
        {"-Xlate:d", false, "ENU", ""},
        {"-Xlate:abcdefghijkl", false, "ABCDEFGHI", ""},
        {"-XlateMore", false, "ENU", ""},
        {"-XStem=/p/x", false, "ENU", "/p/x"},
        {"--xstem:/q/y", false, "ENU", "/q/y"},
        {"Xlate", false, "ENU", ""}, // examined from its second character: "late"
    };
    for (const auto &c : cases) {
        {
            QObject owner;
            TRegConfig reg(&owner);
            // A locale chosen by an earlier row would otherwise be stored and stay in force, and
            // the rows expecting ENU would fail.
            reg.DeleteValue(QStringLiteral("XlateLocale"));
        }
        start({QString::fromUtf8(c.param)});
        TXlate x;
        EXPECT_EQ(x.genMode(), c.gen) << c.param;
        EXPECT_EQ(x.Locale(), QString::fromUtf8(c.locale)) << c.param;
        EXPECT_EQ(x.XlateFileStem(), *c.stem ? QString::fromUtf8(c.stem) : stem) << c.param;
    }
}

TEST_F(Xlate, TheLocaleChosenOnceStaysInForce)
{
    // With nothing stored, the first TXlate derives ENU from the default locale and also stores
    // it.
    EXPECT_EQ(TXlate().Locale(), QStringLiteral("ENU"));
    EXPECT_EQ(storedLocale(), QStringLiteral("ENU"));
    // Merely constructing a TXlate under -Xlate:deu stores DEU, even though the object is
    // discarded at once.
    start({QStringLiteral("-Xlate:deu")});
    { TXlate x; }
    start({});
    TXlate later;
    // Without any switch, the stored DEU from the earlier run is used.
    EXPECT_EQ(later.Locale(), QStringLiteral("DEU"));
    later.SetLocale(QStringLiteral("FRA"));
    // SetLocale also updates the stored value, not only the object's own locale.
    EXPECT_EQ(storedLocale(), QStringLiteral("FRA"));
}

// Files are searched in this order: the locale's own stem.DEU.X, then stem.ALL.X, then plain
// stem.X. In the ALL file, an attribute named after the locale carries the translation.
TEST_F(Xlate, FileNamesAndTranslationAttributes)
{
    start({QStringLiteral("-Xlate:DEU")});
    write(QStringLiteral(".X"), QStringLiteral("<ITEM BASE=\"Open\" TARGET=\"plain\"/>\r\n"));
    write(QStringLiteral(".ALL.X"),
          QStringLiteral("<ITEM BASE=\"Open\" DEU=\"\u00D6ffnen\" FRA=\"Ouvrir\"/>\r\n"
                         "<ITEM BASE=\"Close\" EU=\"Zu\" TARGET=\"T-Close\"/>\r\n"
                         "<ITEM BASE=\"Save\" DEU=\"\" TARGET=\"T-Save\" COMMENT=\"x\"/>\r\n"
                         "<ITEM BASE=\"Quit\" FRA=\"Quitter\"/>\r\n"));
    {
        TXlate x;
        EXPECT_EQ(x.XlateFile(), stem + QStringLiteral(".ALL.X"));
        // The DEU attribute is taken over the .X file's TARGET, because the ALL file is the one
        // chosen.
        EXPECT_EQ(x.Xlate(QStringLiteral("Open")), QStringLiteral("\u00D6ffnen"));
        EXPECT_EQ(x.Xlate(QStringLiteral("Close")), QStringLiteral("Zu"));
        // An empty DEU attribute counts as absent, so TARGET supplies the text.
        EXPECT_EQ(x.Xlate(QStringLiteral("Save")), QStringLiteral("T-Save"));
        // With neither DEU nor TARGET on the item, the base text comes back unchanged.
        EXPECT_EQ(x.Xlate(QStringLiteral("Quit")), QStringLiteral("Quit"));
    }
    // Once the locale's own file exists it takes precedence over the ALL file, and in it TARGET
    // holds the translation.
    write(QStringLiteral(".DEU.X"), QStringLiteral("<ITEM BASE=\"Open\" TARGET=\"Auf\"/>\r\n"));
    {
        TXlate x;
        EXPECT_EQ(x.XlateFile(), stem + QStringLiteral(".DEU.X"));
        EXPECT_EQ(x.Xlate(QStringLiteral("Open")), QStringLiteral("Auf"));
    }
    QFile::remove(stem + QStringLiteral(".DEU.X"));
    QFile::remove(stem + QStringLiteral(".ALL.X"));
    {
        TXlate x;
        EXPECT_EQ(x.XlateFile(), stem + QStringLiteral(".X"));
        EXPECT_EQ(x.Xlate(QStringLiteral("Open")), QStringLiteral("plain"));
    }
    QFile::remove(stem + QStringLiteral(".X"));
    // With no file at all, XlateFile still names the plain .X path, and every look-up returns its
    // input.
    TXlate none;
    EXPECT_EQ(none.XlateFile(), stem + QStringLiteral(".X"));
    EXPECT_EQ(none.Xlate(QStringLiteral("Open")), QStringLiteral("Open"));
    // A damaged file leaves the table empty.
    ASSERT_TRUE(writeFile(stem + QStringLiteral(".X"), "<XLATE><ITEM BASE=\"Open\" TARGET=\"x\"></XLATE>"));
    TXlate damaged;
    EXPECT_EQ(damaged.Xlate(QStringLiteral("Open")), QStringLiteral("Open"));
}

// Look-ups match the base text exactly and case-sensitively. Entries for a named component win
// over text-only ones, and component names match in any case. An unknown component falls back to
// the text-only entry.
TEST_F(Xlate, LookUps)
{
    start({QStringLiteral("-Xlate:DEU")});
    write(QStringLiteral(".DEU.X"),
          QStringLiteral("<ITEM BASE=\"Open\" TARGET=\"Text-only\"/>\r\n"
                         "<ITEM COMPONENT=\"bOpen\" BASE=\"Open\" TARGET=\"For bOpen\"/>\r\n"
                         "<ITEM COMPONENT=\"bOther\" BASE=\"Open\" TARGET=\"For bOther\"/>\r\n"
                         "<ITEM COMPONENT=\"bEmpty\" BASE=\"Open\" TARGET=\"\"/>\r\n"
                         "<ITEM BASE=\"Ctrl\" TARGET=\"Strg\"/>\r\n<ITEM BASE=\"Shift\" TARGET=\"Umschalt\"/>\r\n"));
    TXlate x;
    // An empty text maps to an empty text.
    EXPECT_EQ(x.Xlate(QString()), QString());
    EXPECT_EQ(x.Xlate(QStringLiteral("Open")), QStringLiteral("Text-only"));
    EXPECT_EQ(x.Xlate(QStringLiteral("open")), QStringLiteral("open"));
    // A trailing space is enough to miss the entry, so no trimming happens.
    EXPECT_EQ(x.Xlate(QStringLiteral("Open ")), QStringLiteral("Open "));
    EXPECT_EQ(x.Xlate(QStringLiteral("bOpen"), QStringLiteral("Open")), QStringLiteral("For bOpen"));
    EXPECT_EQ(x.Xlate(QStringLiteral("bother"), QStringLiteral("Open")), QStringLiteral("For bOther"));
    EXPECT_EQ(x.Xlate(QStringLiteral("bNone"), QStringLiteral("Open")), QStringLiteral("Text-only"));
    // An empty TARGET on the component's own entry yields the base text, not the text-only
    // translation.
    EXPECT_EQ(x.Xlate(QStringLiteral("bEmpty"), QStringLiteral("Open")), QStringLiteral("Open"));
    // UnXlate maps a translation back to its base text whichever component entry it came from.
    // Unknown text is returned as it is.
    EXPECT_EQ(x.UnXlate(QStringLiteral("For bOther")), QStringLiteral("Open"));
    EXPECT_EQ(x.UnXlate(QStringLiteral("unknown")), QStringLiteral("unknown"));
    // Each part between "+" signs is looked up on its own. In "Ctrl++" the second plus is the key
    // itself and survives, giving "Strg++".
    EXPECT_EQ(x.XlateShortcut(QStringLiteral("Ctrl+Shift+A")), QStringLiteral("Strg+Umschalt+A"));
    EXPECT_EQ(x.XlateShortcut(QStringLiteral("Ctrl++")), QStringLiteral("Strg++"));
    EXPECT_EQ(x.XlateShortcut(QStringLiteral("Shift")), QStringLiteral("Umschalt"));
    // Forget matches the component name in any case. After it, bOpen falls back to the text-only
    // entry.
    x.Forget(QStringLiteral("BOPEN"));
    EXPECT_EQ(x.Xlate(QStringLiteral("bOpen"), QStringLiteral("Open")), QStringLiteral("Text-only"));
    // An empty component makes Forget remove the text-only entry for "Ctrl".
    x.Forget(QString(), QStringLiteral("Ctrl"));
    EXPECT_EQ(x.Xlate(QStringLiteral("Ctrl")), QStringLiteral("Ctrl"));
}

namespace {
// A small form: labels, a button, an edit, a radio group, a menu with an action and a separator.
struct TestForm {
    // Every widget, the menu and the drop-down are children of form, so destroying form frees them
    // all. The pointer members do not own anything.
    QWidget form;
    QLabel *lClose, *lExit, *lTitle;
    QPushButton *bOpen;
    QLineEdit *eName;
    QGroupBox *rgMode;
    QRadioButton *r1, *r2;
    QAction *aSave, *sep;
    QMenu *mFile;
    QWidget *ddFeature;
    QLabel *ddInner;

    TestForm()
    {
        form.setObjectName(QStringLiteral("fTest"));
        form.setWindowTitle(QStringLiteral("Settings"));
        auto *lay = new QVBoxLayout(&form);
        lClose = new QLabel(QStringLiteral("Close"), &form);
        lClose->setObjectName(QStringLiteral("lClose"));
        lExit = new QLabel(QStringLiteral("Exit"), &form);
        lExit->setObjectName(QStringLiteral("lExit"));
        lTitle = new QLabel(QStringLiteral("Open"), &form);
        lTitle->setObjectName(QStringLiteral("lTitle"));
        bOpen = new QPushButton(QStringLiteral("Open"), &form);
        bOpen->setObjectName(QStringLiteral("bOpen"));
        bOpen->setToolTip(QStringLiteral("Open a file"));
        eName = new QLineEdit(QStringLiteral("Open"), &form);
        eName->setObjectName(QStringLiteral("eName"));
        eName->setToolTip(QStringLiteral("Open a file"));
        rgMode = new QGroupBox(QStringLiteral("Mode"), &form);
        rgMode->setObjectName(QStringLiteral("rgMode"));
        // The radioGroup property marks the group box, so its object name serves as the component
        // for the radio buttons inside it.
        rgMode->setProperty("radioGroup", true);
        r1 = new QRadioButton(QStringLiteral("Fast"), rgMode);
        r1->setObjectName(QStringLiteral("r1"));
        r2 = new QRadioButton(QStringLiteral("Slow"), rgMode);
        r2->setObjectName(QStringLiteral("r2"));
        // The menu is a child of the form but not part of the layout, and it is still translated
        // with the form, as are its actions.
        mFile = new QMenu(QStringLiteral("File"), &form);
        mFile->setObjectName(QStringLiteral("mFile"));
        aSave = mFile->addAction(QStringLiteral("Save"));
        aSave->setObjectName(QStringLiteral("aSave"));
        aSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
        // A separator is an action with empty text, which the test expects to stay empty.
        sep = mFile->addSeparator();
        ddFeature = new QWidget(&form);
        ddFeature->setObjectName(QStringLiteral("ddFeature"));
        // A widget marked as a drop-down has only its drop-button text property translated. Its
        // own children, such as ddInner, are left alone.
        ddFeature->setProperty(kDropDownProperty, true);
        ddFeature->setProperty(kDropButtonTextProperty, QStringLiteral("Open"));
        ddInner = new QLabel(QStringLiteral("Close"), ddFeature);
        // Only these six widgets go into the layout. The remaining objects stay reachable only
        // through the form's child list.
        for (QWidget *w : std::initializer_list<QWidget *>{lClose, lExit, lTitle, bOpen, eName, rgMode})
            lay->addWidget(w);
    }
};

// Close and Exit share one translation, which checks that switching back restores each to its own
// base text. The r2 entry for Slow competes with the rgMode entry for the same base text. Quit
// appears on no form and is used only by code.
const char kGerman[] = "<ITEM BASE=\"Close\" TARGET=\"Schlie\u00DFen\"/>\r\n"
                       "<ITEM BASE=\"Exit\" TARGET=\"Schlie\u00DFen\"/>\r\n"
                       "<ITEM BASE=\"Open\" TARGET=\"\u00D6ffnen\"/>\r\n"
                       "<ITEM BASE=\"Settings\" TARGET=\"Einstellungen\"/>\r\n"
                       "<ITEM BASE=\"Open a file\" TARGET=\"Datei \u00F6ffnen\"/>\r\n"
                       "<ITEM COMPONENT=\"rgMode\" BASE=\"Fast\" TARGET=\"Schnell\"/>\r\n"
                       "<ITEM COMPONENT=\"r2\" BASE=\"Slow\" TARGET=\"not for items\"/>\r\n"
                       "<ITEM COMPONENT=\"rgMode\" BASE=\"Slow\" TARGET=\"Langsam\"/>\r\n"
                       "<ITEM BASE=\"Save\" TARGET=\"Speichern\"/>\r\n"
                       "<ITEM BASE=\"File\" TARGET=\"Datei\"/>\r\n"
                       "<ITEM BASE=\"Ctrl\" TARGET=\"Strg\"/>\r\n"
                       "<ITEM BASE=\"Quit\" TARGET=\"Beenden\"/>\r\n";
} // namespace

TEST_F(Xlate, AFormIsTranslatedAndSwitchedBack)
{
    write(QStringLiteral(".DEU.X"), QString::fromUtf8(kGerman));
    // The French file has only Close and Exit, so every other text reverts to its base text under
    // FRA.
    write(QStringLiteral(".FRA.X"), QStringLiteral("<ITEM BASE=\"Close\" TARGET=\"Fermer\"/>\r\n"
                                                   "<ITEM BASE=\"Exit\" TARGET=\"Sortir\"/>\r\n"));
    start({QStringLiteral("-Xlate:DEU")});
    TXlate x;
    TestForm f;
    // Walks the form and its children, translating captions, titles and tooltips, and remembers
    // the form so that a later SetLocale can switch it again.
    x.Xlate(&f.form);
    EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(f.lClose->text(), QStringLiteral("Schlie\u00DFen"));
    EXPECT_EQ(f.lExit->text(), QStringLiteral("Schlie\u00DFen"));
    EXPECT_EQ(f.bOpen->text(), QStringLiteral("\u00D6ffnen"));
    EXPECT_EQ(f.bOpen->toolTip(), QStringLiteral("Datei \u00F6ffnen"));
    EXPECT_EQ(f.eName->text(), QStringLiteral("Open"));                // an edit's text never
    EXPECT_EQ(f.eName->toolTip(), QStringLiteral("Datei \u00F6ffnen")); // but its tip
    EXPECT_EQ(f.r1->text(), QStringLiteral("Schnell"));
    // The group's entry wins even though the r2 entry comes first in the file.
    EXPECT_EQ(f.r2->text(), QStringLiteral("Langsam"));                // the group's name wins
    EXPECT_EQ(f.aSave->text(), QStringLiteral("Speichern"));
    // The shortcut stays as it was even though the table has an entry for Ctrl.
    EXPECT_EQ(f.aSave->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(f.mFile->title(), QStringLiteral("Datei"));
    EXPECT_TRUE(f.sep->text().isEmpty());
    EXPECT_EQ(f.ddFeature->property(kDropButtonTextProperty).toString(), QStringLiteral("\u00D6ffnen"));
    EXPECT_EQ(f.ddInner->text(), QStringLiteral("Close")); // a drop-down's parts are its own
    // Translating again changes nothing.
    x.Xlate(&f.form);
    // A second pass leaves the already translated caption as it is.
    EXPECT_EQ(f.bOpen->text(), QStringLiteral("\u00D6ffnen"));

    // Code sets another text it took from the table.
    f.lTitle->setText(x.Xlate(QStringLiteral("Quit")));

    // Both labels that share a translation get their own text back.
    x.SetLocale(QStringLiteral("FRA"));
    // The two labels shared "Schließen", yet each ends up at its own French text. SetLocale
    // therefore goes back to each widget's base text rather than mapping the shared translation
    // back.
    EXPECT_EQ(f.lClose->text(), QStringLiteral("Fermer"));
    EXPECT_EQ(f.lExit->text(), QStringLiteral("Sortir"));
    // The window title has no French entry, so it returns to its base text.
    EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Settings"));
    // Code had set "Beenden" on lTitle after translation, and the label ends at "Quit", not
    // "Open". The current text is read back through the table, and French has no entry for Quit.
    EXPECT_EQ(f.lTitle->text(), QStringLiteral("Quit"));
    EXPECT_EQ(f.r2->text(), QStringLiteral("Slow"));
    EXPECT_EQ(f.aSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(f.ddFeature->property(kDropButtonTextProperty).toString(), QStringLiteral("Open"));

    // Switching to the native ENU restores every base text, tooltips included.
    x.SetLocale(QStringLiteral("ENU"));
    EXPECT_EQ(f.lClose->text(), QStringLiteral("Close"));
    EXPECT_EQ(f.lExit->text(), QStringLiteral("Exit"));
    EXPECT_EQ(f.bOpen->toolTip(), QStringLiteral("Open a file"));

    // The form's memory does not outlive it.
    auto *gone = new TestForm;
    // This form is remembered when translated. Deleting it must drop it from that memory, or the
    // SetLocale below would touch a destroyed widget.
    x.Xlate(&gone->form);
    delete gone;
    x.SetLocale(QStringLiteral("DEU"));
    EXPECT_EQ(f.lExit->text(), QStringLiteral("Schlie\u00DFen"));
}

TEST_F(Xlate, FormsTranslateThemselvesWhenFirstShown)
{
    write(QStringLiteral(".DEU.X"), QString::fromUtf8(kGerman));
    start({QStringLiteral("-Xlate:DEU")});
    TXlate x;
    TestForm f;
    // Showing alone is enough: a form with an object name is translated on first show without
    // calling Xlate.
    f.form.show();
    EXPECT_EQ(f.lClose->text(), QStringLiteral("Schlie\u00DFen"));
    QWidget unnamed;
    auto *l = new QLabel(QStringLiteral("Close"), &unnamed);
    unnamed.show();
    // A top-level widget without an object name is not translated when shown.
    EXPECT_EQ(l->text(), QStringLiteral("Close"));
    QWidget qtOwn;
    // A widget named QFileDialog is left untranslated when shown.
    qtOwn.setObjectName(QStringLiteral("QFileDialog"));
    auto *l2 = new QLabel(QStringLiteral("Close"), &qtOwn);
    qtOwn.show();
    EXPECT_EQ(l2->text(), QStringLiteral("Close"));
}

TEST_F(Xlate, GenerationModeWritesTheLocalesOwnFile)
{
    write(QStringLiteral(".ALL.X"), QStringLiteral("<ITEM BASE=\"Close\" DEU=\"Schlie\u00DFen\" FRA=\"Fermer\"/>\r\n"
                                                   "<ITEM BASE=\"Open\" FRA=\"Ouvrir\"/>\r\n"));
    const QByteArray allBefore = readFile(stem + QStringLiteral(".ALL.X"));
    // Both switches together give generation mode with DEU as the locale whose file gets written.
    start({QStringLiteral("-Xlate"), QStringLiteral("-Xlate:deu")});
    {
        TXlate x;
        ASSERT_TRUE(x.genMode());
        TestForm f;
        f.lExit->setText(QStringLiteral("typed by the user"));
        // Marks the label so its caption is neither translated nor collected, which keeps text the
        // user typed out of the file.
        x.ExcludeCaption(f.lExit);
        x.Xlate(&f.form);
        EXPECT_EQ(f.lClose->text(), QStringLiteral("Close")); // nothing is translated
        EXPECT_EQ(x.Xlate(QStringLiteral("Runtime text")), QStringLiteral("Runtime text"));
        // Adds the program's constant strings to what is collected.
        RegisterConstStrings(x.StringProcessor());
    }
    // The DEU file is written when the TXlate above is destroyed at the end of its block. The ALL
    // file it loaded from stays byte for byte the same.
    EXPECT_EQ(readFile(stem + QStringLiteral(".ALL.X")), allBefore);
    TXML doc;
    doc.XMLFromFile(stem + QStringLiteral(".DEU.X"));
    const TXMLElement *root = doc.FirstElement(QStringLiteral("XLATE"));
    ASSERT_NE(root, nullptr);
    QStringList pairs;
    // Each item becomes "COMPONENT|BASE|DEU", with an empty field where an attribute is missing.
    for (const TXMLElement *item : root->Elements())
        pairs << item->GetAttribute(QStringLiteral("COMPONENT")) + u'|' + item->GetAttribute(QStringLiteral("BASE")) + u'|'
                     + item->GetAttribute(QStringLiteral("DEU"));
    // The loaded entries first, with this locale's translation; then what was met, in order.
    EXPECT_EQ(pairs.value(0), QStringLiteral("|Close|Schlie\u00DFen"));
    // Entries loaded from the ALL file come first, in file order. Open has no DEU attribute there,
    // so its field stays empty.
    EXPECT_EQ(pairs.value(1), QStringLiteral("|Open|")); // untranslated here: no attribute
    // Newly met entries carry the base text itself as their DEU value, with the component set when
    // the text came from a named widget.
    EXPECT_TRUE(pairs.contains(QStringLiteral("fTest|Settings|Settings")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("lClose|Close|Close")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("rgMode|Fast|Fast")));
    // The Ctrl+S shortcut is split and its Ctrl part collected without a component.
    EXPECT_TRUE(pairs.contains(QStringLiteral("|Ctrl|Ctrl")));      // a shortcut's parts
    EXPECT_TRUE(pairs.contains(QStringLiteral("|Runtime text|Runtime text")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("eName|Open a file|Open a file")));
    EXPECT_FALSE(pairs.contains(QStringLiteral("lExit|typed by the user|typed by the user")));
    // An edit's text is not collected, only its tooltip, as the line above shows.
    EXPECT_FALSE(pairs.contains(QStringLiteral("eName|Open|Open")));
    for (const QString &s : ConstStrings())
        EXPECT_TRUE(pairs.contains(QStringLiteral("|") + s + u'|' + s)) << s.toStdString();
}

TEST_F(Xlate, GenerationModeNeverDamagesATranslationFile)
{
    // A locale's own file that cannot be read is kept as ".bad", then written anew.
    const QByteArray damaged = "<XLATE><ITEM BASE=\"Open\" TARGET=\"Auf\">";
    // The unclosed ITEM makes this file unreadable.
    ASSERT_TRUE(writeFile(stem + QStringLiteral(".DEU.X"), damaged));
    start({QStringLiteral("-Xlate"), QStringLiteral("-Xlate:DEU")});
    {
        TXlate x;
        // In generation mode this text is collected and written out when the block ends.
        x.Xlate(QStringLiteral("Collected"));
    }
    // The unreadable file is kept byte for byte under the ".bad" name before the new file replaces
    // it.
    EXPECT_EQ(readFile(stem + QStringLiteral(".DEU.X.bad")), damaged);
    EXPECT_TRUE(readFile(stem + QStringLiteral(".DEU.X")).contains("Collected"));

    // "ALL" is no locale with a file of its own: the file for all locales stays as it was.
    write(QStringLiteral(".ALL.X"), QStringLiteral("<ITEM BASE=\"Close\" DEU=\"Zu\" FRA=\"Fermer\"/>\r\n"));
    const QByteArray all = readFile(stem + QStringLiteral(".ALL.X"));
    // "-Xlate:all" gives a locale whose generation file is refused, so WriteTable returns false
    // and the ALL file stays unchanged.
    start({QStringLiteral("-Xlate"), QStringLiteral("-Xlate:all")});
    {
        TXlate x;
        x.Xlate(QStringLiteral("Collected"));
        EXPECT_FALSE(x.WriteTable(x.GenerationFile()));
    }
    EXPECT_EQ(readFile(stem + QStringLiteral(".ALL.X")), all);

    // A full disk (files may not grow beyond 4 KB) leaves the locale's own file as it was.
    start({QStringLiteral("-Xlate"), QStringLiteral("-Xlate:DEU")});
    const QByteArray own = readFile(stem + QStringLiteral(".DEU.X"));
    TXlate x;
    // An 8000-character text guarantees that the table grows past the 4096-byte limit the child
    // sets.
    x.Xlate(QString(8000, u'y'));
    const pid_t pid = ::fork();
    // The child works on its own copy of x. Ignoring SIGXFSZ makes the oversized write fail with
    // an error instead of killing the process. The exit code is 1 if WriteTable claims success and
    // 0 if it reports failure. _exit skips the copied objects' destructors and exit handlers, so
    // the only write in the child is the WriteTable call.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(x.WriteTable(x.GenerationFile()) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0); // reported as failed
    // The earlier contents survive the failed write.
    EXPECT_EQ(readFile(stem + QStringLiteral(".DEU.X")), own);
}

// Codes come from the file names and from the ALL file's attribute names other than BASE, TARGET,
// COMMENT and COMPONENT. Plain .X and the ALL file name add none. Codes from file names come
// before codes from attributes. deu and Fra repeat codes already listed.
TEST_F(Xlate, AvailableLanguages)
{
    write(QStringLiteral(".DEU.X"), QString());
    write(QStringLiteral(".fra.X"), QString());
    write(QStringLiteral(".X"), QString());
    write(QStringLiteral(".ALL.X"), QStringLiteral("<ITEM BASE=\"a\" ESN=\"b\" DEU=\"c\" TARGET=\"d\" COMMENT=\"e\"/>\r\n"
                                                   "<ITEM COMPONENT=\"x\" BASE=\"a\" ITA=\"f\" deu=\"g\" Fra=\"h\"/>\r\n"));
    TXlate x;
    QStringList langs;
    x.getLanguages(langs);
    // Codes fold case: each language once, in capitals, whatever the file or attribute spells.
    EXPECT_EQ(langs, (QStringList{QStringLiteral("DEU"), QStringLiteral("FRA"), QStringLiteral("ESN"), QStringLiteral("ITA")}));
}

TEST_F(Xlate, LocaleCodesFoldCaseInFileNames)
{
    write(QStringLiteral(".DEU.X"), QStringLiteral("<ITEM BASE=\"Open\" TARGET=\"Auf\"/>\r\n"));
    write(QStringLiteral(".fra.X"), QStringLiteral("<ITEM BASE=\"Open\" TARGET=\"Ouvrir\"/>\r\n"));
    write(QStringLiteral(".X"), QStringLiteral("<ITEM BASE=\"Open\" TARGET=\"plain\"/>\r\n"));
    // Any spelling of a locale finds the file whatever case it has on disk. ITA has no file of its
    // own and falls back to plain .X.
    const struct {
        const char *locale, *file, *open;
    } cases[] = {
        {"DEU", ".DEU.X", "Auf"}, {"deu", ".DEU.X", "Auf"}, {"Deu", ".DEU.X", "Auf"},
        {"FRA", ".fra.X", "Ouvrir"}, {"ITA", ".X", "plain"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        TXlate x;
        x.SetLocale(QString::fromUtf8(c.locale));
        EXPECT_EQ(x.XlateFile(), stem + QString::fromUtf8(c.file));
        EXPECT_EQ(x.Xlate(QStringLiteral("Open")), QString::fromUtf8(c.open));
    }
    // The file for all locales is found in any case too.
    QFile::rename(stem + QStringLiteral(".X"), stem + QStringLiteral(".all.x.tmp"));
    write(QStringLiteral(".all.X"), QStringLiteral("<ITEM BASE=\"Open\" ITA=\"Apri\"/>\r\n"));
    TXlate x;
    x.SetLocale(QStringLiteral("ITA"));
    EXPECT_EQ(x.XlateFile(), stem + QStringLiteral(".all.X"));
    EXPECT_EQ(x.Xlate(QStringLiteral("Open")), QStringLiteral("Apri"));
}

TEST_F(Xlate, AnItemWithoutBaseTextMapsNothingBack)
{
    // A stray item without BASE whose translation equals a text on the form.
    write(QStringLiteral(".DEU.X"), QStringLiteral("<ITEM TARGET=\"OK\"/>\r\n"
                                                   "<ITEM COMPONENT=\"lOk\" TARGET=\"OK\"/>\r\n"
                                                   "<ITEM BASE=\"Open\" TARGET=\"\u00D6ffnen\"/>\r\n"));
    start({QStringLiteral("-Xlate:DEU")});
    TXlate x;
    QWidget form;
    form.setObjectName(QStringLiteral("fForm"));
    auto *ok = new QLabel(QStringLiteral("Ready"), &form);
    ok->setObjectName(QStringLiteral("lOk"));
    auto *open = new QLabel(QStringLiteral("Open"), &form);
    open->setObjectName(QStringLiteral("lOpen"));
    x.Xlate(&form);
    EXPECT_EQ(open->text(), QStringLiteral("\u00D6ffnen"));
    // Both "OK" items lack BASE. After switching back, the label keeps "OK", and UnXlate also
    // returns it as it is instead of mapping it to an empty base.
    ok->setText(QStringLiteral("OK")); // set by code after translating: read back through the table
    x.SetLocale(QStringLiteral("ENU"));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(open->text(), QStringLiteral("Open"));
    EXPECT_EQ(x.UnXlate(QStringLiteral("OK")), QStringLiteral("OK"));
}

// Needs no fixture, because it calls only NativeLocaleFor, which maps a language and territory to
// its three-letter code.
TEST(XlateLocale, NativeLocaleCodes)
{
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char *code;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, "ENU"}, {QLocale::English, QLocale::UnitedKingdom, "ENG"},
        {QLocale::German, QLocale::Germany, "DEU"},       {QLocale::German, QLocale::Switzerland, "DES"},
        {QLocale::Spanish, QLocale::Spain, "ESN"},        {QLocale::Spanish, QLocale::Mexico, "ESM"},
        {QLocale::Chinese, QLocale::China, "CHS"},        {QLocale::Chinese, QLocale::Taiwan, "CHT"},
        {QLocale::French, QLocale::France, "FRA"},        {QLocale::Portuguese, QLocale::Brazil, "PTB"},
        {QLocale::Japanese, QLocale::Japan, "JPN"},       {QLocale::Swahili, QLocale::Kenya, "SWA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NativeLocaleFor(QLocale(c.language, c.territory)), QString::fromLatin1(c.code)) << c.code;
}
