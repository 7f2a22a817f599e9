// The shipped option definitions: pages, the options on them, and every option other parts of the
// program rely on by name.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextDocument>

#include "controls/PlendoOptions.h"
#include "controls/QuilOptionsDlg.h"
#include "foundation/AsciiCase.h"
#include "foundation/RichText.h"
#include "foundation/XML.h"

namespace {

// Definitions fixture: gtest builds a fresh fixture for each test, so every test starts from a
// newly parsed copy of the shipped definitions, and values one test sets never reach another.
class Definitions : public ::testing::Test {
protected:
    // The model under test. Its xmlDefinition() tree is what every helper below walks, and its
    // value accessors read defaults from that tree.
    TQuilOptionsDlg od;
    // Parses the shipped definitions text into the definition tree before each test. The helpers,
    // lookups and value reads all depend on this having run.
    void SetUp() override { od.xmlDefinition()->XMLFromString(OptionDefinitionsText()); }

    // The title of the page holding an element.
    static QString PageOf(const TXMLElement *e)
    {
        // Walks up through Owner() links, starting with the element itself, and returns the NAME
        // of the first enclosing PAGE element. Holders that are not elements fail the IsElement
        // check and are only stepped past.
        for (const TXMLElementHolder *h = e; h; h = h->Owner())
            if (h->IsElement() && AsciiEqualText(h->AsElement()->Name(), u"PAGE"))
                return h->AsElement()->GetAttribute(QStringLiteral("NAME"));
        // With no enclosing PAGE the result is an empty string, so an option outside every page
        // fails the page comparison instead of crashing.
        return {};
    }
    // Collects every descendant with the given tag in pre-order. The walk starts at the root's
    // children, so the root itself is never included. A match is recorded before its own children
    // are visited. The recursive lambda has to be a std::function so that it can name itself.
    std::vector<TXMLElement *> All(const QString &tag)
    {
        std::vector<TXMLElement *> found;
        std::function<void(TXMLElement *)> walk = [&](TXMLElement *e) {
            for (TXMLElement *c : e->Elements()) {
                if (AsciiEqualText(c->Name(), tag))
                    found.push_back(c);
                walk(c);
            }
        };
        walk(od.xmlDefinition());
        return found;
    }
};

// Checks the root attributes the dialog reads for its layout and style, the window title, and the
// exact list and order of pages.
TEST_F(Definitions, RootAndPages)
{
    TXMLElement *root = od.xmlDefinition();
    EXPECT_EQ(root->Name(), QStringLiteral("OPTIONDEFINITIONS"));
    EXPECT_EQ(root->GetAttribute(QStringLiteral("VSPACE")), QStringLiteral("5"));
    EXPECT_EQ(root->GetAttribute(QStringLiteral("STYLE")), QStringLiteral("CUSTOM"));
    EXPECT_EQ(root->GetAttribute(QStringLiteral("SHORTCUTS")), QStringLiteral("OK=Alt+O"));
    EXPECT_EQ(root->GetFirstElementByName(QStringLiteral("TITLE"))->GetAttribute(QStringLiteral("TITLE")),
              QStringLiteral("Options"));
    TXMLElement *pages = root->GetFirstElementByName(QStringLiteral("PAGES"));
    ASSERT_NE(pages, nullptr);
    // The expected HEADING-PREFIX is a single space, not an empty string.
    EXPECT_EQ(pages->GetAttribute(QStringLiteral("HEADING-PREFIX")), QStringLiteral(" "));

    // QStringList equality compares element by element. Adding, removing or reordering a page in
    // the definitions therefore fails this test.
    const QStringList expected = {
        QStringLiteral("View - Windows"),     QStringLiteral("View - Text and Icons"),
        QStringLiteral("Function Behaviors"), QStringLiteral("Updates"),
        QStringLiteral("Session Reports"),    QStringLiteral("Date/Time Format"),
        QStringLiteral("Information Sharing"), QStringLiteral("Language"),
        QStringLiteral("Usage Tracking"),     QStringLiteral("Warnings"),
        QStringLiteral("Advanced"),           QStringLiteral("Hidden")};
    QStringList names;
    // Only direct children of PAGES are read, so each entry here is one page.
    for (TXMLElement *p : pages->Elements())
        names << p->GetAttribute(QStringLiteral("NAME"));
    EXPECT_EQ(names, expected);
    // The lookup is written in lower case while the page is named "Date/Time Format". The test
    // therefore expects PageFromXML to match page names regardless of case.
    TXMLElement *dateTime = TQuilOptionsDlg::PageFromXML(root, QStringLiteral("date/time format"));
    ASSERT_NE(dateTime, nullptr);
    // The Date/Time page names the command "fDateTime" in ONTIMER, with TIMER set to "1".
    EXPECT_EQ(dateTime->GetAttribute(QStringLiteral("ONTIMER")), QStringLiteral("fDateTime"));
    EXPECT_EQ(dateTime->GetAttribute(QStringLiteral("TIMER")), QStringLiteral("1"));
}

TEST_F(Definitions, OptionsPerPageInDocumentOrder)
{
    // Each pair is a page name and the option names on it, joined by single spaces in document
    // order. SendUsage appears under both Usage Tracking and Hidden, so option names are not
    // unique across pages.
    const std::vector<std::pair<const char *, const char *>> pages = {
        {"View - Windows", "InfoLocation InfoLocation_Top InfoLocation_Left InfoLocation_Right InfoLocation_Bottom "
                           "PresInfoLocation PresInfoLocation_Top PresInfoLocation_Left PresInfoLocation_Right "
                           "PresInfoLocation_Bottom"},
        {"View - Text and Icons", "TextOnMovieTextPosition TextOnImageTextPosition FeatureSetName FeatureSetOrder"},
        {"Function Behaviors", "RestrictToPresentaton RememberMovieSpeed FullCircle FadeTime DragDelay "
                               "DragDelayDistance VideoCache AudioCache"},
        {"Updates", "UpdateOptionsEnabled CheckUpdates DownloadUpdates InstallUpdates InstallUpdates_Ask "
                    "InstallUpdates_Close"},
        {"Session Reports", "RecordUnplayed SessionAge ClearEventLog AutoSessionTitle SessionReportConfig"},
        {"Date/Time Format", "DateTimeFormatted DateFormatMode DateFormat TimeFormatMode TimeFormat"},
        {"Information Sharing", "SharedDAD SharedDADFile BrowseDAD SharedPresentation SharedReportConfig SharedNotes"},
        {"Language", "Language"},
        {"Usage Tracking", "SendUsage"},
        {"Warnings", "WarnLocalPictureWhenSharing ConfirmHIPAA"},
        {"Advanced", "ModelessSessionNotes FlipMoviesHorizontally HardwareVideoScaling HDImageLimit "
                     "FeatureNameTransparent ClearImageCache ResetDefaults"},
        {"Hidden", "SendUsage TrackUsage ViewUsageData ClearUsageData SendUsageData HiddenResponse ShowWhatsNew "
                   "WhatsNewFileSpec ResetWhatsNew SearchMode SearchWithinFeature TextOnMovieTextLines "
                   "TextOnIconFontSize ScreenVCompress IconFontBold TextOnImageShadeScreen FileDialog FolderDialog "
                   "IconBorder IconBackdropEdge MemoryStatus SpeedLimit HangingIndent ImageNoWait ToggleIsUpdate "
                   "SplitterTitle WhatsNewInHelp UseCachedImagesOnReports SessionImageX SessionImageY IconSizeSmall "
                   "IconSizeMedium IconSizeLarge"},
    };
    // SCOPED_TRACE tags any failure inside the loop with the page being checked.
    for (const auto &[page, names] : pages) {
        SCOPED_TRACE(page);
        std::vector<TXMLElement *> options;
        // The page is looked up by name and its options are collected into the vector. Comparing
        // one joined string checks the count, the names and their order at once.
        TQuilOptionsDlg::OptionsFromXML(TQuilOptionsDlg::PageFromXML(od.xmlDefinition(), QString::fromUtf8(page)),
                                        options);
        QStringList found;
        for (TXMLElement *o : options)
            found << o->GetAttribute(QStringLiteral("NAME"));
        EXPECT_EQ(found.join(u' '), QString::fromUtf8(names));
    }
    // The per-page lists add up to 10+4+8+6+5+5+6+1+1+2+7+33 = 88. The total therefore also holds
    // only if no OPTION element sits where OptionsFromXML on these pages does not reach it. The
    // duplicate SendUsage counts twice.
    EXPECT_EQ(All(QStringLiteral("OPTION")).size(), 88u);
}

TEST_F(Definitions, EveryOptionOtherPartsUse)
{
    // One expected definition per row, all as C strings so the table stays compact. Each field is
    // converted with QString::fromUtf8 when compared.
    struct Row {
        const char *name, *page, *type, *value, *min, *max, *increment, *enabled;
    };
    // Default as read with nothing stored; min, max, increment and enabling rule as in the document
    // ("" where there is none).
    const Row rows[] = {
        {"InfoLocation", "View - Windows", "RadioButton", "Left", "", "", "", ""},
        {"PresInfoLocation", "View - Windows", "RadioButton", "Bottom", "", "", "", ""},
        {"TextOnMovieTextPosition", "View - Text and Icons", "RadioGroup", "Below", "", "", "", "TextOnMovieTextLines!=0"},
        {"TextOnImageTextPosition", "View - Text and Icons", "RadioGroup", "Below", "", "", "", "TextOnMovieTextLines!=0"},
        {"FeatureSetName", "View - Text and Icons", "RadioGroup", "Always", "", "", "", ""},
        {"FeatureSetOrder", "View - Text and Icons", "RadioGroup", "AcrossThenDown", "", "", "", ""},
        {"RestrictToPresentaton", "Function Behaviors", "CheckBox", "", "", "", "", ""},
        {"RememberMovieSpeed", "Function Behaviors", "CheckBox", "True", "", "", "", ""},
        {"FullCircle", "Function Behaviors", "RadioGroup", "60", "", "", "", ""},
        {"FadeTime", "Function Behaviors", "RadioGroup", "5", "", "", "", ""},
        {"DragDelay", "Function Behaviors", "RadioGroup", "10", "", "", "", ""},
        {"DragDelayDistance", "Function Behaviors", "UpDown", "2", "0", "5", "1", ""},
        {"VideoCache", "Function Behaviors", "UpDown", "60", "10", "90", "5", ""},
        {"AudioCache", "Function Behaviors", "UpDown", "10", "5", "40", "5", ""},
        {"UpdateOptionsEnabled", "Updates", "", "True", "", "", "", ""},
        {"CheckUpdates", "Updates", "CheckBox", "True", "", "", "", "UpdateOptionsEnabled"},
        {"DownloadUpdates", "Updates", "CheckBox", "True", "", "", "", ""},
        {"InstallUpdates", "Updates", "RadioButton", "Close", "", "", "", ""},
        {"InstallUpdates_Ask", "Updates", "RadioButton", "Ask", "", "", "", "UpdateOptionsEnabled"},
        {"InstallUpdates_Close", "Updates", "RadioButton", "Close", "", "", "", "UpdateOptionsEnabled"},
        {"RecordUnplayed", "Session Reports", "CheckBox", "", "", "", "", ""},
        {"SessionAge", "Session Reports", "UpDown", "8", "0", "30", "", ""},
        {"AutoSessionTitle", "Session Reports", "CheckBox", "", "", "", "", ""},
        {"DateTimeFormatted", "Date/Time Format", "Label", "Unset", "", "", "", ""},
        {"DateFormatMode", "Date/Time Format", "RadioGroup", "SystemLong", "", "", "", ""},
        {"DateFormat", "Date/Time Format", "Text", "MMM d, YYYY", "", "", "", "DateFormatMode=Custom"},
        {"TimeFormatMode", "Date/Time Format", "RadioGroup", "SystemShort", "", "", "", ""},
        {"TimeFormat", "Date/Time Format", "Text", "hh:mm:ss am/pm", "", "", "", "TimeFormatMode=Custom"},
        {"SharedDAD", "Information Sharing", "CheckBox", "True", "", "", "", ""},
        {"SharedDADFile", "Information Sharing", "Label", "", "", "", "", "SharedDAD"},
        {"BrowseDAD", "Information Sharing", "Button", "", "", "", "", "SharedDAD"},
        {"SharedPresentation", "Information Sharing", "CheckBox", "True", "", "", "", "SharedDAD"},
        {"SharedReportConfig", "Information Sharing", "CheckBox", "True", "", "", "", "SharedDAD"},
        {"SharedNotes", "Information Sharing", "CheckBox", "True", "", "", "", "SharedDAD"},
        {"Language", "Language", "ComboBox", "Unset", "", "", "", ""},
        {"SendUsage", "Usage Tracking", "CheckBoxS", "Unknown", "", "", "", ""},
        {"TrackUsage", "Hidden", "CheckBox", "True", "", "", "", ""},
        {"HiddenResponse", "Hidden", "Label", "", "", "", "", ""},
        {"WarnLocalPictureWhenSharing", "Warnings", "CheckBox", "True", "", "", "", ""},
        {"ConfirmHIPAA", "Warnings", "CheckBox", "True", "", "", "", ""},
        {"ModelessSessionNotes", "Advanced", "CheckBox", "True", "", "", "", ""},
        {"FlipMoviesHorizontally", "Advanced", "CheckBox", "", "", "", "", ""},
        {"HardwareVideoScaling", "Advanced", "CheckBox", "", "", "", "", ""},
        {"HDImageLimit", "Advanced", "CheckBox", "True", "", "", "", ""},
        {"FeatureNameTransparent", "Advanced", "CheckBox", "True", "", "", "", ""},
        {"ShowWhatsNew", "Hidden", "CheckBox", "True", "", "", "", ""},
        {"WhatsNewFileSpec", "Hidden", "Text", "*.html", "", "", "", ""},
        {"SearchMode", "Hidden", "RadioGroup", "CompressMP", "", "", "", ""},
        {"SearchWithinFeature", "Hidden", "CheckBox", "", "", "", "", ""},
        {"TextOnMovieTextLines", "Hidden", "UpDown", "2", "0", "4", "", ""},
        {"TextOnIconFontSize", "Hidden", "TrackBar", "10", "4", "24", "", ""},
        {"ScreenVCompress", "Hidden", "TrackBar", "2", "-4", "10", "", ""},
        {"IconFontBold", "Hidden", "CheckBox", "", "", "", "", ""},
        {"TextOnImageShadeScreen", "Hidden", "CheckBox", "True", "", "", "", ""},
        {"FileDialog", "Hidden", "ComboBox", "New", "", "", "", ""},
        {"FolderDialog", "Hidden", "ComboBox", "New", "", "", "", ""},
        {"IconBorder", "Hidden", "UpDown", "1", "-5", "10", "", ""},
        {"IconBackdropEdge", "Hidden", "UpDown", "6", "0", "10", "", ""},
        {"MemoryStatus", "Hidden", "CheckBox", "", "", "", "", ""},
        {"SpeedLimit", "Hidden", "UpDown", "20", "1", "30", "1", ""},
        {"HangingIndent", "Hidden", "CheckBox", "True", "", "", "", ""},
        {"ImageNoWait", "Hidden", "CheckBox", "True", "", "", "", ""},
        {"ToggleIsUpdate", "Hidden", "CheckBox", "", "", "", "", ""},
        {"SplitterTitle", "Hidden", "CheckBox", "True", "", "", "", ""},
        {"WhatsNewInHelp", "Hidden", "CheckBox", "", "", "", "", ""},
        {"UseCachedImagesOnReports", "Hidden", "CheckBox", "", "", "", "", ""},
        {"SessionImageX", "Hidden", "UpDown", "1200", "30", "800", "10", "UseCachedImagesOnReports"},
        {"SessionImageY", "Hidden", "UpDown", "900", "30", "800", "10", "UseCachedImagesOnReports"},
        {"IconSizeSmall", "Hidden", "RadioGroup", "60", "", "", "", ""},
        {"IconSizeMedium", "Hidden", "RadioGroup", "96", "", "", "", ""},
        {"IconSizeLarge", "Hidden", "RadioGroup", "120", "", "", "", ""},
    };
    // Nothing is stored in this fixture, so every value read below comes from the definitions.
    // SessionImageX and SessionImageY have defaults of 1200 and 900, above their Max of 800, and
    // still read back unchanged.
    for (const Row &r : rows) {
        const QString name = QString::fromUtf8(r.name);
        SCOPED_TRACE(r.name);
        // For SendUsage, defined on both Usage Tracking and Hidden, the row expects the Usage
        // Tracking page. That is the first definition in document order, so that is the one
        // defaultFromName returns.
        const TXMLElement *def = od.defaultFromName(name);
        // ASSERT stops this test at the first name that has no definition, because the lines below
        // dereference def.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(PageOf(def), QString::fromUtf8(r.page));
        EXPECT_EQ(def->GetAttribute(QStringLiteral("TYPE")), QString::fromUtf8(r.type));
        // The value is compared as text. Defaults such as "Unset" and "Unknown" are literal
        // strings, and a check box with no default reads as an empty string, not as "False".
        EXPECT_EQ(od.GetStringValue(name), QString::fromUtf8(r.value));
        EXPECT_EQ(def->GetAttribute(QStringLiteral("Min")), QString::fromUtf8(r.min));
        EXPECT_EQ(def->GetAttribute(QStringLiteral("Max")), QString::fromUtf8(r.max));
        EXPECT_EQ(def->GetAttribute(QStringLiteral("Increment")), QString::fromUtf8(r.increment));
        // ENABLED holds either a bare option name, such as "SharedDAD", or a comparison, such as
        // "DateFormatMode=Custom" or "TextOnMovieTextLines!=0". Only the text is checked here, not
        // how the rule is evaluated.
        EXPECT_EQ(def->GetAttribute(QStringLiteral("ENABLED")), QString::fromUtf8(r.enabled));
    }
    // An empty default reads as false and 0.
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("RecordUnplayed")));
    // HiddenResponse is a Label with an empty default, and its integer read gives 0.
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("HiddenResponse")), 0);
    // The limits apply to stored values, never to the defaults themselves.
    od.SetIntgerValue(QStringLiteral("SessionImageY"), 1000);
    od.ApplyLimits();
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("SessionImageY")), 800);
    EXPECT_EQ(od.GetIntgerValue(QStringLiteral("SessionImageX")), 1200);
}

TEST_F(Definitions, ChoicesButtonsAndCommands)
{
    // Joins the Value() of every child of an option's definition, in document order. It
    // dereferences the lookup result without checking it, so every name passed in must be defined.
    auto choices = [&](const char *name) {
        QStringList values;
        for (TXMLElement *c : od.defaultFromName(QString::fromUtf8(name))->Elements())
            values << c->Value();
        return values.join(u' ');
    };
    EXPECT_EQ(choices("TextOnMovieTextPosition"), QStringLiteral("Overlap Below"));
    EXPECT_EQ(choices("FullCircle"), QStringLiteral("12 24 36 48 60"));
    // FadeTime choices run downward from 50 to 0. The default of 5 checked in the rows above is
    // one of them.
    EXPECT_EQ(choices("FadeTime"), QStringLiteral("50 25 12 5 0"));
    EXPECT_EQ(choices("DragDelay"), QStringLiteral("250 175 100 50 10"));
    EXPECT_EQ(choices("DateFormatMode"), QStringLiteral("SystemShort SystemLong Custom"));
    EXPECT_EQ(choices("SearchMode"), QStringLiteral("CompressMP CompressNone CompressAll"));
    EXPECT_EQ(choices("FolderDialog"), QStringLiteral("Ancient Old NewNoPlaces New"));
    // The IconSizeMedium default of 96 is one of these eleven choices. IconSizeSmall's 60 and
    // IconSizeLarge's 120 are compared only as defaults.
    EXPECT_EQ(choices("IconSizeMedium"), QStringLiteral("32 48 60 72 84 96 108 120 132 150 180"));

    QStringList buttons;
    // All returns document order, so the joined string checks both which options are buttons and
    // their order.
    for (TXMLElement *o : All(QStringLiteral("OPTION")))
        if (o->GetAttribute(QStringLiteral("TYPE")) == u"Button")
            buttons << o->GetAttribute(QStringLiteral("NAME"));
    EXPECT_EQ(buttons.join(u' '), QStringLiteral("ClearEventLog SessionReportConfig BrowseDAD ClearImageCache "
                                                 "ResetDefaults ViewUsageData ClearUsageData SendUsageData "
                                                 "ResetWhatsNew"));

    // The full set of COMMAND values the definitions may use. Any new command must be added here.
    const QStringList allowed = {QStringLiteral("null"),         QStringLiteral("fDateTime"),
                                 QStringLiteral("SendUsage"),    QStringLiteral("TrackUsage"),
                                 QStringLiteral("IconFontBold"), QStringLiteral("WarnLocalPictureWhenSharing"),
                                 QStringLiteral("!TextOnIconFontSize"), QStringLiteral("!ScreenVCompress")};
    for (TXMLElement *o : All(QStringLiteral("OPTION"))) {
        const QString command = o->GetAttribute(QStringLiteral("COMMAND"));
        // An option without a COMMAND attribute gives an empty string and is skipped. Only
        // commands actually present must be in the allowed list.
        if (!command.isEmpty()) {
            EXPECT_TRUE(allowed.contains(command)) << command.toStdString();
        }
    }
    // The list accepts both "TextOnIconFontSize" forms in principle. These two checks pin the
    // exact command on two specific options.
    EXPECT_EQ(od.defaultFromName(QStringLiteral("TextOnIconFontSize"))->GetAttribute(QStringLiteral("COMMAND")),
              QStringLiteral("!TextOnIconFontSize"));
    EXPECT_EQ(od.defaultFromName(QStringLiteral("DateFormat"))->GetAttribute(QStringLiteral("COMMAND")),
              QStringLiteral("fDateTime"));

    // Two rich texts, one of them explaining usage tracking.
    std::vector<TXMLElement *> rich;
    // Keeps only TEXT elements whose CONTENT is "RTF"; plain texts are ignored.
    for (TXMLElement *t : All(QStringLiteral("TEXT")))
        if (t->GetAttribute(QStringLiteral("CONTENT")) == u"RTF")
            rich.push_back(t);
    // Exactly two are expected, so rich[1], used below, is the second one in document order.
    ASSERT_EQ(rich.size(), 2u);
    for (TXMLElement *t : rich) {
        QTextDocument doc;
        richtext::ReadReport report;
        // ReadRtf parses the RTF into the QTextDocument and fills the report. Its warnings are
        // joined into the failure message when the report says the text is damaged.
        richtext::ReadRtf(doc, t->Value(), &report);
        EXPECT_TRUE(richtext::IsRtf(t->Value()));
        EXPECT_FALSE(report.damaged) << report.warnings.join(u' ').toStdString();
        // No backslash may survive in the plain text. Otherwise an RTF control word would have
        // been shown to the user as text.
        EXPECT_FALSE(doc.toPlainText().contains(u'\\'));
    }
    // RtfPlainText is a second route to the same text. The phrase is searched for in the second
    // rich text.
    EXPECT_TRUE(richtext::RtfPlainText(rich[1]->Value()).contains(QStringLiteral("no patient information")));
    EXPECT_EQ(PageOf(rich[1]), QStringLiteral("Usage Tracking"));
    // Two PANEL elements are expected across the whole tree.
    EXPECT_EQ(All(QStringLiteral("PANEL")).size(), 2u);
}

// Every picture an IMAGE element can name with the option values the dialog can set exists,
// except those for text line counts without a picture.
TEST_F(Definitions, ImagesNamePicturesOfTheForm)
{
    // The real options form. Its fpOptionImages widget holds the pictures, which are looked up by
    // object name.
    TPlendoOptions form;
    auto pictureFor = [&](QString name) {
        // Matches one %name% with no percent sign inside. It is static, so it is compiled once for
        // all calls.
        static const QRegularExpression macro(QStringLiteral("%([^%]*)%"));
        // After each replacement the search starts again from the beginning, until no macro is
        // left. For example, "iInfo%InfoLocation%" with InfoLocation set to "Left" becomes
        // "iInfoLeft".
        for (QRegularExpressionMatch m = macro.match(name); m.hasMatch(); m = macro.match(name))
            name.replace(m.capturedStart(), m.capturedLength(), od.GetStringValue(m.captured(1)));
        // findChild searches the picture container's descendants by object name and returns null
        // when none matches.
        return form.fpOptionImages->findChild<TOptionPicture *>(name);
    };
    const std::vector<TXMLElement *> images = All(QStringLiteral("IMAGE"));
    // Eight IMAGE elements are expected. images[2] and images[3] below rely on their position in
    // document order.
    ASSERT_EQ(images.size(), 8u);
    for (TXMLElement *image : images)
        EXPECT_NE(pictureFor(image->Value()), nullptr) << image->Value().toStdString();

    // InfoLocation is set to each of its four sides in turn, and each must produce a picture name
    // that exists on the form.
    for (const char *side : {"Left", "Top", "Right", "Bottom"}) {
        od.SetStringValue(QStringLiteral("InfoLocation"), QString::fromUtf8(side));
        EXPECT_NE(pictureFor(QStringLiteral("iInfo%InfoLocation%")), nullptr) << side;
    }
    // Both text positions are set together, so the two picture names are built from the same
    // position.
    for (const char *position : {"Overlap", "Below"}) {
        od.SetStringValue(QStringLiteral("TextOnMovieTextPosition"), QString::fromUtf8(position));
        od.SetStringValue(QStringLiteral("TextOnImageTextPosition"), QString::fromUtf8(position));
        EXPECT_NE(pictureFor(images[2]->Value()), nullptr) << position;
        EXPECT_NE(pictureFor(images[3]->Value()), nullptr) << position;
    }
    // The default line count is 2. At 3, the name built for images[2] matches no picture, which is
    // the exception named in the comment above this test.
    od.SetIntgerValue(QStringLiteral("TextOnMovieTextLines"), 3);
    EXPECT_EQ(pictureFor(images[2]->Value()), nullptr);
}

} // namespace
