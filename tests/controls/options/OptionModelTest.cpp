// The option model: typed access, overrides, limits, the settings store, the values file and the
// dialog's commit and roll-back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "controls/PlendoOptions.h"
#include "controls/QuilOptionsDlg.h"
#include "foundation/RegConfig.h"
#include "foundation/XML.h"

// Lets gtest print QString values as quoted text in failure messages, instead of as raw object
// bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Definitions covering every stored type, limits, a radio group whose default is in its Value
// attribute, an option without a type and a button.
const char *const kDefinitions = R"(<OPTIONDEFINITIONS>
<PAGES>
<PAGE NAME="General">
<OPTION NAME="Flag" TYPE="CheckBox">True</OPTION>
<OPTION NAME="Off" TYPE="CheckBox"/>
<OPTION NAME="Count" TYPE="UpDown" Min="5" Max="40">10</OPTION>
<OPTION NAME="Level" TYPE="TrackBar" Min="-4" Max="10">2</OPTION>
<OPTION NAME="Mode" TYPE="RadioGroup" VALUE="A">
<CHOICE>A</CHOICE>
<CHOICE>B</CHOICE>
</OPTION>
<OPTION NAME="Words" TYPE="Text">hello</OPTION>
<OPTION NAME="Consent" TYPE="CheckBoxS">Unknown</OPTION>
<OPTION NAME="Untyped">x</OPTION>
<OPTION NAME="Clear" TYPE="Button"/>
</PAGE>
<PAGE NAME="Hidden" TITLE="Secret">
<OPTION NAME="Flag" TYPE="Text">second definition</OPTION>
</PAGE>
</PAGES>
</OPTIONDEFINITIONS>
)";

// A settings store of its own for each test.
class OptionModel : public ::testing::Test {
protected:
    // Holds the redirected configuration folders and any values file. It is deleted when the
    // fixture is destroyed.
    QTemporaryDir tmp;
    // Owned by the fixture and handed to od as a raw pointer. It is declared before od, so it is
    // destroyed after od and outlives every use the model makes of it.
    std::unique_ptr<TRegConfig> rc;
    // The model under test. Destroyed first, before rc and tmp, because members are destroyed in
    // reverse order of declaration.
    TQuilOptionsDlg od;

    void SetUp() override
    {
        // Points the XDG configuration locations into the temporary directory. This happens before
        // the TRegConfig is constructed two lines below, so the store is made while they are set.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tmp.filePath(QStringLiteral("xdg"))));
        rc = std::make_unique<TRegConfig>();
        // Every test uses the same key base; the redirected locations above keep the tests apart.
        rc->SetKeyBase(QStringLiteral("\\Software\\OptionTest"));
        od.xmlDefinition()->XMLFromString(QString::fromUtf8(kDefinitions));
        od.SetRegConfig(rc.get());
        // Registry mode: LoadFrom and Save go through rc, not through a file.
        od.SetDefaultLoadFrom(oslRegistry);
    }
    // Removes the variables so that no later test runs with them pointing into a directory that is
    // about to be deleted.
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }
    // A second model reading the same store, as the next run of the program would.
    std::unique_ptr<TQuilOptionsDlg> NextRun()
    {
        // A new model with the same definitions and the same rc. It sees only what od actually
        // saved, not od's unsaved values.
        auto next = std::make_unique<TQuilOptionsDlg>();
        next->xmlDefinition()->XMLFromString(QString::fromUtf8(kDefinitions));
        next->SetRegConfig(rc.get());
        next->SetDefaultLoadFrom(oslRegistry);
        // A failed load is reported but does not stop the test; the model is still returned.
        EXPECT_TRUE(next->LoadFrom());
        return next;
    }
    // Reads the raw stored variant and returns its type id. This shows whether a value was written
    // as a bool, an int or a string.
    QMetaType::Type StoredType(const QString &name)
    {
        return QMetaType::Type(rc->GetSetting(name).typeId());
    }
};

TEST(OptionValues, BooleanFromValue)
{
    struct Case {
        const char *text;
        bool value;
    } cases[] = {
        {"True", true}, {"On", true},   {"1", true},     {"-1", true},   {"T", true},     {"t", true},
        {"Y", true},    {"y", true},    {"TRUE", true},  {"tRuE", true}, {"true", true},  {"on", false},
        {"ON", false},  {"Yes", false}, {"", false},     {"0", false},   {"False", false}, {" True", false},
        {"2", false},   {"N", false},
    };
    // Trace of the table: true for any case of "True", for "T", "t", "Y" and "y", for "1" and
    // "-1", and for "On" only in that exact case. Everything else is false, including "on", "Yes",
    // "2" and " True" with its leading space.
    for (const Case &c : cases)
        EXPECT_EQ(TQuilOptionsDlg::BooleanFromValue(QString::fromUtf8(c.text)), c.value) << c.text;
    EXPECT_EQ(TQuilOptionsDlg::ValueFromBoolean(true), QStringLiteral("True"));
    // False is written as an empty string, not "False". This is why an option with no text reads
    // as false.
    EXPECT_EQ(TQuilOptionsDlg::ValueFromBoolean(false), QString());
    EXPECT_EQ(TQuilOptionsDlg::IntegerFromValue(QStringLiteral("-12")), -12);
    // The whole text must be a number: "12a" gives 0, not 12.
    EXPECT_EQ(TQuilOptionsDlg::IntegerFromValue(QStringLiteral("12a")), 0);
}

TEST_F(OptionModel, TypedAccessReadsDefaultsAndMarksChanges)
{
    EXPECT_TRUE(od.GetBooleanValue(QStringLiteral("FLAG"))); // names ignore case
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("Off")));
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 10);
    // Words holds "hello", and its integer read gives 0 without any error.
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Words")), 0);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Mode")), QStringLiteral("A"));
    // An undefined name reads as an empty string and as false, not as a failure.
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Nothing")), QString());
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("Nothing")));
    // The first definition in document order wins.
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Flag")), QStringLiteral("True"));

    // A value element made on demand holds the default and is not marked.
    EXPECT_FALSE(od.getValueChanged(QStringLiteral("Count")));
    ASSERT_NE(od.valueFromName(QStringLiteral("Count")), nullptr);
    EXPECT_EQ(od.valueFromName(QStringLiteral("Count"))->Value(), QStringLiteral("10"));
    // Setting a value equal to the default leaves it unmarked. Only the different value on the
    // next step marks it.
    od.SetIntgerValue(QStringLiteral("Count"), 10);
    EXPECT_FALSE(od.getValueChanged(QStringLiteral("Count")));
    od.SetIntgerValue(QStringLiteral("Count"), 12);
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Count")));
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 12);

    // A value kept in a Value attribute stays there.
    TXMLElement element(QStringLiteral("Option"));
    element.SetAttribute(QStringLiteral("Value"), QStringLiteral("A"));
    TQuilOptionsDlg::SetValue(&element, QStringLiteral("B"));
    EXPECT_EQ(element.GetAttribute(QStringLiteral("Value")), QStringLiteral("B"));
    EXPECT_EQ(element.Value(), QString());
    EXPECT_EQ(element.GetAttribute(QStringLiteral("Changed")), QStringLiteral("True"));

    // A name with no definition can still be set and read back.
    od.SetStringValue(QStringLiteral("Invented"), QStringLiteral("v"));
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Invented")), QStringLiteral("v"));
    std::vector<QString> changed;
    // Changes() returns the marked value elements. Comparing a vector checks their order as well
    // as the set.
    for (TXMLElement *e : od.Changes())
        changed.push_back(e->GetAttribute(QStringLiteral("Name")));
    EXPECT_EQ(changed, (std::vector<QString>{QStringLiteral("Count"), QStringLiteral("Invented")}));

    // Count returns to its default of 10.
    od.ResetDefaults();
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 10);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Invented")), QStringLiteral("v")); // no definition

    // The defaults tree keeps names, Value attributes and texts only.
    TXMLElement *defaults = od.xmlDefaults();
    EXPECT_EQ(defaults->GetAttribute(QStringLiteral("Defaults")), QStringLiteral("True"));
    const TXMLElement *mode = TQuilOptionsDlg::fromNameXML(defaults, QStringLiteral("Mode"));
    ASSERT_NE(mode, nullptr);
    // Attributes() gives "NAME=VALUE" strings. Only NAME and VALUE survive for Mode, with TYPE
    // dropped, and ElementCount of 0 shows the CHOICE children are not copied.
    EXPECT_EQ(mode->Attributes(), (QStringList{QStringLiteral("NAME=Mode"), QStringLiteral("VALUE=A")}));
    EXPECT_EQ(mode->ElementCount(), 0);
}

TEST_F(OptionModel, CommandLineOverrideLastsThisRunOnlyUnlessStored)
{
    // Loads first, so it is known which options came from the store.
    od.LoadFrom();
    // The text is split at the first '=', so "Words=a=b" sets Words to "a=b".
    od.SetOption(QStringLiteral("Words=a=b"));   // not stored: the default changes for this run
    od.SetOption(QStringLiteral("Unknown=1"));   // no such option: nothing is made
    od.SetOption(QStringLiteral("Count"));       // no "=": nothing changes
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Words")), QStringLiteral("a=b"));
    EXPECT_EQ(od.valueFromName(QStringLiteral("Unknown")), nullptr);
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 10);

    // A stored option is replaced, marked and saved.
    od.SetIntgerValue(QStringLiteral("Count"), 20);
    ASSERT_TRUE(od.Save());
    // Count is stored at this point, because the Save above wrote 20. The override therefore
    // replaces the stored value and marks it, and the next Save writes 30.
    od.SetOption(QStringLiteral("Count=30"));
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Count")));
    ASSERT_TRUE(od.Save());

    auto next = NextRun();
    EXPECT_EQ(next->GetStringValue(QStringLiteral("Words")), QStringLiteral("hello"));
    // Words was never stored, so its override was not written and the next run sees the definition
    // default again.
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("Words")));
    EXPECT_EQ(next->GetIntgerValue(QStringLiteral("Count")), 30);
}

TEST_F(OptionModel, RegistrySaveFollowsTheDefinitionsType)
{
    // Each name below is set once. Between them they cover every stored type, plus a type-less
    // option, a button and an undefined name.
    od.LoadFrom();
    od.SetBooleanValue(QStringLiteral("Off"), true);
    od.SetIntgerValue(QStringLiteral("Count"), 33);
    od.SetIntgerValue(QStringLiteral("Level"), -3);
    od.SetStringValue(QStringLiteral("Mode"), QStringLiteral("B"));
    od.SetStringValue(QStringLiteral("Words"), QStringLiteral("bye"));
    od.SetStringValue(QStringLiteral("Consent"), QStringLiteral("True"));
    od.SetStringValue(QStringLiteral("Untyped"), QStringLiteral("y"));
    od.SetStringValue(QStringLiteral("Clear"), QStringLiteral("pressed"));
    od.SetStringValue(QStringLiteral("Undefined"), QStringLiteral("free"));
    ASSERT_TRUE(od.Save());
    // A successful Save clears every mark.
    EXPECT_TRUE(od.Changes().empty());

    struct Case {
        const char *name;
        QMetaType::Type type;
        QVariant value;
    } cases[] = {
        {"Off", QMetaType::Bool, true},
        {"Count", QMetaType::Int, 33},
        {"Level", QMetaType::Int, -3},
        {"Mode", QMetaType::QString, QStringLiteral("B")},
        {"Words", QMetaType::QString, QStringLiteral("bye")},
        {"Consent", QMetaType::QString, QStringLiteral("True")}, // CheckBoxS keeps its text
        {"Undefined", QMetaType::QString, QStringLiteral("free")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(StoredType(name), c.type);
        EXPECT_EQ(rc->GetSetting(name), c.value);
    }
    // No type, or a button: never written.
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("Untyped")));
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("Clear")));

    // Loading brings every stored value back as text (truth values as "True" or empty).
    auto next = NextRun();
    // Off was stored as a Bool true and reads back as the text "True".
    EXPECT_EQ(next->valueFromName(QStringLiteral("Off"))->Value(), QStringLiteral("True"));
    EXPECT_EQ(next->GetIntgerValue(QStringLiteral("Level")), -3);
    EXPECT_EQ(next->GetStringValue(QStringLiteral("Mode")), QStringLiteral("B"));
    // Values brought in by loading are not marked as changed.
    EXPECT_TRUE(next->Changes().empty());
}

TEST_F(OptionModel, DefaultAgainDeletesTheStoredValue)
{
    od.LoadFrom();
    // Flag's default is True, so false differs from it and is written, as a Bool.
    od.SetStringValue(QStringLiteral("Mode"), QStringLiteral("B"));
    od.SetBooleanValue(QStringLiteral("Flag"), false);
    ASSERT_TRUE(od.Save());
    ASSERT_TRUE(rc->ValueExists(QStringLiteral("Mode")));
    ASSERT_EQ(StoredType(QStringLiteral("Flag")), QMetaType::Bool);

    // Both options are set back to their defaults, so this Save removes their stored entries
    // instead of writing them.
    od.SetStringValue(QStringLiteral("Mode"), QStringLiteral("A"));
    od.SetBooleanValue(QStringLiteral("Flag"), true);
    ASSERT_TRUE(od.Save());
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("Mode")));
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("Flag")));
}

TEST_F(OptionModel, UndefinedValuesKeepTheirStoredType)
{
    // Written straight into the store, without definitions, to see how the model handles names it
    // does not define.
    rc->SetTruth(QStringLiteral("Remembered"), false);
    rc->SetInteger(QStringLiteral("Width"), 100);
    rc->SetString(QStringLiteral("SearchHistory"), QStringLiteral("a"));
    od.LoadFrom();
    // A stored false comes back as an empty string, the same form ValueFromBoolean gives.
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Remembered")), QString());
    od.SetBooleanValue(QStringLiteral("Remembered"), true);
    od.SetIntgerValue(QStringLiteral("Width"), 640);
    od.SetStringValue(QStringLiteral("SearchHistory"), QStringLiteral("b"));
    ASSERT_TRUE(od.Save());
    // With no definition to decide the type, each value is written back with the type it was
    // stored with: Remembered as a Bool, Width as an Int.
    EXPECT_EQ(StoredType(QStringLiteral("Remembered")), QMetaType::Bool);
    EXPECT_TRUE(rc->GetTruth(QStringLiteral("Remembered")));
    EXPECT_EQ(StoredType(QStringLiteral("Width")), QMetaType::Int);
    EXPECT_EQ(rc->GetInteger(QStringLiteral("Width")), 640);
    EXPECT_EQ(rc->GetString(QStringLiteral("SearchHistory")), QStringLiteral("b"));
}

TEST_F(OptionModel, LimitsApplyToStoredValuesOnLoad)
{
    rc->SetInteger(QStringLiteral("Count"), 99);    // above Max 40
    rc->SetInteger(QStringLiteral("Level"), -9);    // below Min -4
    rc->SetString(QStringLiteral("Words"), QStringLiteral("kept"));
    // Trace: Count 99 is above Max 40 and becomes 40; Level -9 is below Min -4 and becomes -4;
    // Words has no limits and stays "kept".
    od.LoadFrom();
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 40);
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Level")), -4);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Words")), QStringLiteral("kept"));

    // Text that is not a number reads as 0, so a positive minimum replaces it.
    rc->SetString(QStringLiteral("Count"), QStringLiteral("lots"));
    od.LoadFrom();
    // Trace: "lots" reads as 0, which is below Min 5, so Count becomes 5.
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 5);
}

TEST_F(OptionModel, ReadOnlyStoreKeepsTheMarksAndSaysSo)
{
    rc->SetKeyLocation(rkLocalMachine); // the machine's settings are never written
    od.LoadFrom();
    od.SetIntgerValue(QStringLiteral("Count"), 20);
    // Save fails, sets LastError and keeps the mark, so a later Save can retry the same change.
    EXPECT_FALSE(od.Save());
    EXPECT_FALSE(od.LastError().isEmpty());
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Count")));

    // A model with no definitions and no settings store.
    TQuilOptionsDlg bare;
    bare.SetDefaultLoadFrom(oslRegistry);
    bare.SetIntgerValue(QStringLiteral("Count"), 1);
    // Save fails here too, and the one pending change is still listed.
    EXPECT_FALSE(bare.Save()); // no settings store at all
    EXPECT_EQ(bare.Changes().size(), 1u);
}

// The same setup as OptionModel, but values go to values.xml in the temporary directory. rc stays
// set so tests can check that the store is left untouched.
class OptionFile : public OptionModel {
protected:
    QString file;
    void SetUp() override
    {
        OptionModel::SetUp();
        file = tmp.filePath(QStringLiteral("values.xml"));
        od.SetFilename(file);
        od.SetDefaultLoadFrom(oslXMLFile);
    }
    // Unlike NextRun, the reopened model is not loaded here; each test calls LoadFrom itself and
    // checks the result.
    std::unique_ptr<TQuilOptionsDlg> Reopen()
    {
        auto next = std::make_unique<TQuilOptionsDlg>();
        next->xmlDefinition()->XMLFromString(QString::fromUtf8(kDefinitions));
        next->SetFilename(file);
        next->SetDefaultLoadFrom(oslXMLFile);
        return next;
    }
};

TEST_F(OptionFile, RoundTrip)
{
    EXPECT_TRUE(od.LoadFrom()); // no file yet: nothing loaded, no error
    // XML special characters and a non-ASCII letter must survive the save and load round trip
    // unchanged.
    od.SetStringValue(QStringLiteral("Words"), QStringLiteral("<tag> & \"quotes\" \u00e9"));
    od.SetIntgerValue(QStringLiteral("Count"), 77);
    ASSERT_TRUE(od.Save()) << od.LastError().toStdString();
    EXPECT_TRUE(od.Changes().empty());
    EXPECT_EQ(od.LoadedFrom(), oslXMLFile);

    auto next = Reopen();
    ASSERT_TRUE(next->LoadFrom());
    EXPECT_EQ(next->GetStringValue(QStringLiteral("Words")), QStringLiteral("<tag> & \"quotes\" \u00e9"));
    // Trace: SetIntgerValue does not clamp, so 77 is saved. Loading clamps it to Max 40.
    EXPECT_EQ(next->GetIntgerValue(QStringLiteral("Count")), 40); // limited on load
    EXPECT_TRUE(next->Changes().empty());
    EXPECT_FALSE(rc->ValueExists(QStringLiteral("Words"))); // the file mode leaves the store alone
}

TEST_F(OptionFile, LimitsApplyToWhicheverFormHoldsTheValue)
{
    // A hand-edited file may hold a value in the Value attribute instead of the text.
    struct Case {
        const char *line;
        const char *name;
        int value;
        // Trace of the second case: Value="1" wins over the text "30", reads as 1, and is raised
        // to Min 5 in the attribute. The text "30" is left as it was.
        const char *attribute;  // what the Value attribute holds afterwards
        const char *text;       // and the element text
    };
    const Case cases[] = {
        {"<Option Name=\"Count\" Value=\"500\"/>", "Count", 40, "40", ""},
        {"<Option Name=\"Count\" Value=\"1\">30</Option>", "Count", 5, "5", "30"},
        {"<Option Name=\"Level\" Value=\"-9\"/>", "Level", -4, "-4", ""},
        {"<Option Name=\"Level\" Value=\"lots\"/>", "Level", 0, "lots", ""},  // reads as 0: within the range
        {"<Option Name=\"Count\">500</Option>", "Count", 40, "", "40"},
        {"<Option Name=\"Count\" Value=\"20\">900</Option>", "Count", 20, "20", "900"},
    };
    for (const Case &c : cases) {
        // Each case writes a whole file with CRLF line ends. LoadFrom then replaces whatever the
        // previous case left in the model.
        ASSERT_TRUE(testsupport::writeFile(file, QByteArray("<Options>\r\n") + c.line + "\r\n</Options>\r\n"));
        ASSERT_TRUE(od.LoadFrom()) << c.line;
        EXPECT_EQ(od.GetIntgerValue(QString::fromLatin1(c.name)), c.value) << c.line;
        const TXMLElement *e = od.valueFromName(QString::fromLatin1(c.name));
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->GetAttribute(QStringLiteral("Value")), QString::fromLatin1(c.attribute)) << c.line;
        EXPECT_EQ(e->Value(), QString::fromLatin1(c.text)) << c.line;
    }
}

TEST_F(OptionFile, UnwritableFileKeepsTheMarks)
{
    // A directory at the file's path makes writing impossible. LastError must name the path.
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file should be
    od.SetIntgerValue(QStringLiteral("Count"), 20);
    EXPECT_FALSE(od.Save());
    EXPECT_TRUE(od.LastError().contains(file));
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Count")));

    // The missing parent folder is not created, so Save fails and the mark is kept.
    od.SetFilename(tmp.filePath(QStringLiteral("missing-folder/values.xml")));
    EXPECT_FALSE(od.Save());
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Count")));
}

TEST_F(OptionFile, DamagedFileLoadsNothingAndIsKeptAside)
{
    // The XML is cut off inside an Option element, so the file cannot be parsed.
    const QByteArray damaged = "<Options>\r\n<Option Name=\"Words\">partial</Option>\r\n<Option Name=\"Count\">1";
    ASSERT_TRUE(testsupport::writeFile(file, damaged));
    od.SetStringValue(QStringLiteral("Mode"), QStringLiteral("B")); // anything held before is replaced
    // Trace: the load fails, the values tree is emptied, reads fall back to the definition
    // defaults, and the file is moved to values.xml.bad with its bytes unchanged.
    EXPECT_FALSE(od.LoadFrom());
    EXPECT_TRUE(od.LastError().contains(QStringLiteral("values.xml.bad")));
    EXPECT_EQ(od.xmlValues()->ElementCount(), 0);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Words")), QStringLiteral("hello"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(testsupport::readFile(file + QStringLiteral(".bad")), damaged);

    // The next save writes a fresh file and leaves the damaged one alone.
    od.SetStringValue(QStringLiteral("Words"), QStringLiteral("new"));
    ASSERT_TRUE(od.Save());
    EXPECT_EQ(testsupport::readFile(file + QStringLiteral(".bad")), damaged);
    auto next = Reopen();
    EXPECT_TRUE(next->LoadFrom());
    EXPECT_EQ(next->GetStringValue(QStringLiteral("Words")), QStringLiteral("new"));

    // A second damaged file does not replace the first one kept aside.
    ASSERT_TRUE(testsupport::writeFile(file, "not xml"));
    // The first .bad file is kept, and the new damaged file goes to values.xml.2.bad.
    EXPECT_FALSE(next->LoadFrom());
    EXPECT_EQ(testsupport::readFile(file + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(testsupport::readFile(file + QStringLiteral(".2.bad")), QByteArray("not xml"));
}

// Plays the options dialog: runs what a user and the owner's handlers would do, then closes.
class ScriptedDialog : public IOptionDialog {
public:
    std::function<bool()> run;
    bool *hints;
    QSize *size;
    ScriptedDialog(std::function<bool()> r, bool *h, QSize *s) : run(std::move(r)), hints(h), size(s) {}
    void SetShowDebugHints(bool on) override { *hints = on; }
    void SetInitialSize(int width, int height) override { *size = QSize(width, height); }
    bool ShowModal() override { return run(); }
};

TEST_F(OptionModel, ExecuteCommitsOnOkAndRestoresOnCancel)
{
    od.LoadFrom();
    // Level is marked before the dialog opens. Mode is set to B and then unmarked, as if it had
    // been loaded.
    od.SetIntgerValue(QStringLiteral("Level"), 7); // changed before the dialog opens
    od.SetStringValue(QStringLiteral("Mode"), QStringLiteral("B"));
    od.SetValueChanged(QStringLiteral("Mode"), false); // as if loaded
    QStringList commands;
    // The handler records each command and changes Words, so the test can see whether handler
    // changes are rolled back on cancel.
    od.SetCallBack([&](const QString &command, QWidget *, TQuilOptionsDlg &options) {
        commands << command;
        options.SetStringValue(QStringLiteral("Words"), QStringLiteral("set by handler"));
    });
    bool hints = false;
    QSize size;
    bool pressOk = false;
    od.SetShowDebugHints(true);
    od.SetDefaultWidth(800);
    od.SetDefaultHeight(600);
    // The factory gives each Execute call a new scripted dialog. All of them share pressOk, which
    // decides between OK and cancel.
    od.SetDialogFactory([&](TQuilOptionsDlg &owner) {
        return std::make_unique<ScriptedDialog>(
            [&owner, &pressOk] {
                owner.SetIntgerValue(QStringLiteral("Count"), 25);
                owner.SetStringValue(QStringLiteral("Mode"), QStringLiteral("A"));
                owner.SetStringValue(QStringLiteral("Mode"), QStringLiteral("B")); // and back
                owner.SetIntgerValue(QStringLiteral("Level"), 8);
                owner.Callback(QStringLiteral("Words"), nullptr);
                return pressOk;
            },
            &hints, &size);
    });

    // Trace on cancel: every value returns to its state before Execute. Count goes back to 10 and
    // has no value element at all, Words is "hello", and Level is 7 and still marked. The handler
    // has still run, so its command stays recorded.
    EXPECT_FALSE(od.Execute());
    EXPECT_TRUE(hints);
    EXPECT_EQ(size, QSize(800, 600));
    EXPECT_EQ(commands, QStringList{QStringLiteral("Words")}); // sent commands stay sent
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 10);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Words")), QStringLiteral("hello"));
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Level")), 7);
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Level")));
    EXPECT_EQ(od.valueFromName(QStringLiteral("Count")), nullptr);

    pressOk = true;
    // Trace on OK: Count 25 and the handler's Words are kept. Mode went A and back to B, the value
    // it had before the dialog, so it stays unmarked. Level stays marked.
    EXPECT_TRUE(od.Execute());
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("Count")), 25);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Words")), QStringLiteral("set by handler"));
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Count")));
    EXPECT_FALSE(od.getValueChanged(QStringLiteral("Mode"))); // changed and changed back
    EXPECT_TRUE(od.getValueChanged(QStringLiteral("Level")));

    // A size below 500 square pixels is not handed on.
    size = QSize();
    od.SetDefaultWidth(10);
    od.SetDefaultHeight(10);
    // 10 by 10 is 100 square pixels, below 500, so SetInitialSize is not called and size stays
    // invalid. 800 by 600 is 480000 and was passed on.
    od.Execute();
    EXPECT_FALSE(size.isValid());
}

TEST_F(OptionModel, HiddenPagesAndConvert)
{
    // The Hidden page has the TITLE "Secret". It is found by its title, written in a different
    // case.
    od.HidePage(QStringLiteral("secret"), true); // by its title
    TXMLElement *page = TQuilOptionsDlg::PageFromXML(od.xmlDefinition(), QStringLiteral("Secret"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetAttribute(QStringLiteral("Hidden")), QStringLiteral("True"));
    od.HidePage(QStringLiteral("Secret"), false);
    // Unhiding removes the attribute altogether, rather than setting it to something else.
    EXPECT_FALSE(page->hasAttribute(QStringLiteral("Hidden")));

    struct Case {
        const char *stored, *converted;
        bool changed;
    } cases[] = {{"0", "Left", true},   {"1", "Right", true}, {"2", "Top", true},
                 {"3", "Bottom", true}, {"4", "4", false},    {"Left", "Left", false}};
    // Each case uses a fresh model without definitions. Only the stored text and its mark matter
    // to convert.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        TQuilOptionsDlg options;
        options.SetStringValue(QStringLiteral("InfoLocation"), QString::fromUtf8(c.stored));
        options.SetValueChanged(QStringLiteral("InfoLocation"), false);
        // Trace: "0" becomes Left, "1" Right, "2" Top and "3" Bottom, each marked as changed. "4"
        // and the already-named "Left" are left as they are and stay unmarked.
        TPlendoOptions::convert(options);
        EXPECT_EQ(options.GetStringValue(QStringLiteral("InfoLocation")), QString::fromUtf8(c.converted));
        EXPECT_EQ(options.getValueChanged(QStringLiteral("InfoLocation")), c.changed);
    }
}

} // namespace
