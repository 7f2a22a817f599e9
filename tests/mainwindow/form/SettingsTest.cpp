// The main form's settings on the real form: first-start values, what is written and read back,
// the command line against stored values, the forced update mode, the usage question, the hideable
// warning, the reactions to changed options, the dialog modes and the statistics file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <QAction>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>

#include "AboutBox.h"
#include "BrowseFolderDlg.h"
#include "DataFolders.h"
#include "Diagnostics.h"
#include "DataTestSupport.h"
#include "DatePattern.h"
#include "DialogMessage.h"
#include "DragPanel.h"
#include "FeatureSets.h"
#include "LibraryPanes.h"
#include "QuilDropdown.h"
#include "ScrollingPopupMenu.h"
#include "QuilPanel.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "WindowFrame.h"
#include "GenericFileSystem.h"
#include "ImageCache.h"
#include "OptionDlg.h"
#include "ItemShow.h"
#include "LocaleSettings.h"
#include "MainActions.h"
#include "MainTimers.h"
#include "Menus.h"
#include "MainSettings.h"
#include "OptionReactions.h"
#include "InfoPanes.h"
#include "MainArea.h"
#include "Playback.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "SessionReportConfig.h"
#include "SessionReportForms.h"
#include "QuilTracker.h"
#include "RegConfig.h"
#include "SessionRecord.h"
#include "FormWait.h"
#include "TestSupport.h"
#include "CollectStats.h"
#include "UsageStats.h"
#include "WinHelpers.h"
#include "XLate.h"
#include "XML.h"

namespace {

// One message box as the stubbed dialog-message hook received it: its text, its caption, the
// button set as passed and the arguments that go into the text. The tests pick boxes out by
// caption and check the arguments apart from the text.
struct SettingsBox {
    QString text;
    QString caption;
    int buttons;
    QStringList args;
};

// Shows nothing: runs a script as if the user changed options, then answers OK.
class ScriptedOptionDialog : public IOptionDialog {
public:
    // Takes ownership of the script. Each ShowModal call runs it once.
    explicit ScriptedOptionDialog(std::function<void()> script) : fScript(std::move(script)) {}
    void SetShowDebugHints(bool) override {}
    void SetInitialSize(int, int) override {}
    // Runs the script in place of a user working in the dialog and then reports OK. The options
    // code that called it therefore goes on to apply, count and save whatever the script changed.
    bool ShowModal() override
    {
        fScript();
        return true;
    }

private:
    // The changes to make. It is called synchronously, so anything it captures by reference must
    // outlive the ShowModal call.
    std::function<void()> fScript;
};

// Fixture for the real main form. It builds on datatest::TempHome, which supplies root and env as
// used here. Message boxes are answered by a recording stub, XML saving is a no-op returning true,
// and seam names are collected, so each test drives the form without any real dialog.
class SettingsTest : public datatest::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // The machine hive is a fallback: a fresh, empty one.
        env.Set("XDG_CONFIG_DIRS", root + QStringLiteral("/etc-xdg"));
        // These globals outlive a form, so a previous test could leave them set. Start asserts
        // afterwards that EarlyTermination stays false.
        EarlyTermination = false;
        StartingUp = false;
        // Every box is recorded, then answered by caption: Yes for "Clear session log",
        // usageAnswer for the usage question, and OK for everything else. The session-log clearing
        // therefore goes ahead, and each usage test chooses its own answer.
        SetDialogMessage([this](const QString &text, const QString &caption, int buttons, const QStringList &args) {
            boxes.append({text, caption, buttons, args});
            if (caption == QStringLiteral("Clear session log"))
                return int(dmResultYes);
            return caption == QStringLiteral("Plendo Usage Information") ? usageAnswer : dmResultOK;
        });
        // Hooks are reset to their defaults before the two stubs go in, so no hook from an earlier
        // test stays active.
        TfPlendo::Hooks() = {};
        TfPlendo::Hooks().SaveXML = [](TfPlendo &, bool) { return true; };
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams << name; };
        // Every Start needs the base catalogue in place. MakeBase asserts the write, so a failure
        // stops the test here.
        MakeBase();
    }
    // The form is destroyed first, while the stubs are still installed. Its close and destruction
    // therefore still record into boxes and seams instead of reaching real dialogs or saving.
    void TearDown() override
    {
        form.reset();
        TfPlendo::Hooks() = {};
        SetDialogMessage({});
        TOptionReactions::SetHideableBox({});
        EarlyTermination = false;
        StartingUp = false;
        TempHome::TearDown();
    }

    // The Run folder under root's common data, with the program's own major version text in the
    // name. This is where the form's base file is looked for in these tests.
    QString BaseFolder() const
    {
        return root + QStringLiteral("/data/plendo/common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
    }
    // The base file is the form catalogue from datatest, written fresh for each test.
    void MakeBase() { ASSERT_TRUE(testsupport::writeFile(BaseFolder() + QStringLiteral("/Plendo.zav"), datatest::kFormCatalogue)); }

    // Makes the form as the program does (no splash, no player, no initial-content check).
    void Start(const QStringList &args = {})
    {
        // Seams are cleared per start so that each start's steps are seen alone. The fixed flags
        // leave out the splash, the player libraries and the preflight check. The caller's
        // arguments come after them.
        seams.clear();
        StartAs(QStringLiteral("Plendo"), QStringList{QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                                      QStringLiteral("--NOPREFLIGHT")} + args);
        // Construction runs the form's start-up steps. A box raised there goes through the
        // recording stub, so tests can count start-up boxes right after Start.
        form = std::make_unique<TfPlendo>();
        // Because this is inside a helper, a failure returns from Start only. The calling test
        // still runs on, with the failure recorded.
        ASSERT_FALSE(EarlyTermination);
        // The panes these show come later: here their handlers only say that they ran.
        ran.clear();
        // These bindings replace the handlers of the two pane actions. Later triggers append only
        // the action name to ran, which lets tests see which panes a start or restore asked for,
        // and in what order.
        for (const char *name : {"aViewHelp", "aViewInfo"})
            form->Actions().Bind(QString::fromLatin1(name), [this, name](QObject *) { ran << QString::fromLatin1(name); });
    }
    // Waits for the window to be exposed, then asserts showComplete. The form's show path must
    // have run to its end before any test checks what it set.
    void Show()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(form->showComplete);
    }
    // The close must be accepted, which the hidden window proves. The form is then destroyed, and
    // tests read stored values only after this.
    void Close()
    {
        form->close();
        ASSERT_FALSE(form->isVisible());
        form.reset();
    }
    // Looks the action up by name in the form's action list.
    QAction *Action(const char *name) const { return form->Actions()[name]; }
    // The form's usage collector and what it has counted, by name.
    TQuilCollectStats &Collector() const { return *dynamic_cast<TQuilCollectStats *>(form->bcsMain()); }
    // Builds a snapshot of the collector's stats as name to count. Taking one before a step and
    // passing it to CountedSince shows what that step counted.
    QMap<QString, int> Counts() const
    {
        QMap<QString, int> counts;
        for (const TStat &s : Collector().Stats())
            counts[Collector().StringFromTag(s.tag)] = s.value;
        return counts;
    }
    // The names counted since before, once per count.
    QStringList CountedSince(const QMap<QString, int> &before) const
    {
        QStringList names;
        const QMap<QString, int> now = Counts();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            for (int i = before.value(it.key()); i < it.value(); ++i)
                names << it.key();
        return names;
    }
    // Counts recorded boxes whose caption matches exactly, across every start since boxes was last
    // cleared.
    int BoxesCaptioned(const QString &caption) const
    {
        return int(std::count_if(boxes.begin(), boxes.end(), [&](const SettingsBox &b) { return b.caption == caption; }));
    }
    // What is stored (no defaults behind it).
    QVariant Stored(const QString &name)
    {
        QObject owner;
        TRegConfig reg(&owner);
        return reg.ValueExists(name) ? reg.GetSetting(name) : QVariant();
    }
    // Writes through a fresh TRegConfig, so the value is in the store before the next Start reads
    // it.
    void Store(const QString &name, const QVariant &value)
    {
        QObject owner;
        TRegConfig reg(&owner);
        reg.SetSetting(name, value);
    }

    // The form under test. Resetting it destroys the form, and TearDown does so before the hooks
    // are cleared.
    std::unique_ptr<TfPlendo> form;
    QList<SettingsBox> boxes;
    QStringList seams;
    QStringList ran; // the pane actions' handlers that ran
    // The answer the stub gives to the usage question. A test sets it before Start to see the No
    // path.
    int usageAnswer = dmResultYes;
};

TEST_F(SettingsTest, FirstStartGivesTheDefaultsAndAsksTheUsageQuestionOnce)
{
    Start();
    Show();
    const TMainSettings &s = form->Settings();
    // The stored page 7 is the feature-set view; without a feature-set catalogue it shows page 1.
    EXPECT_EQ(s.currentPage, 1);
    EXPECT_TRUE(Action("aViewPresentations")->isChecked()) << "page 7 shows the feature sets";
    EXPECT_TRUE(Action("aViewHelp")->isChecked());
    EXPECT_TRUE(Action("aLoop")->isChecked());
    EXPECT_FALSE(Action("aViewInfo")->isChecked());
    EXPECT_EQ(s.currentSequenceName, QStringLiteral("MOVIEGROUP\\Open-Close"));
    EXPECT_EQ(s.currentMovieName, QStringLiteral("MOVIE\\GoodOpenNoMusclesSide"));
    EXPECT_EQ(s.presentationMode, pmFeatureSet);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    // The start ran the information pane's handler first and then help's, so both the order and
    // the absence of other pane handlers are checked.
    EXPECT_EQ(ran, (QStringList{"aViewInfo", "aViewHelp"})) << "the information pane is set, help is shown";
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0xFD, 0xCC, 0x57));

    // The usage question is expected as the first recorded box, which the checks on boxes[0] rely
    // on.
    ASSERT_EQ(BoxesCaptioned(QStringLiteral("Plendo Usage Information")), 1);
    EXPECT_EQ(boxes[0].text, TOptionReactions::UsageQuestionText());
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("<SIZE WIDTH=\"TitleWidth*3.5\">Would you like to help")));
    EXPECT_EQ(boxes[0].buttons, dmYesNo);
    // A Yes answer sets SendUsage to "True" in the options, and the check after it shows that
    // tracking switched on with it.
    EXPECT_EQ(form->odMain().GetStringValue(QStringLiteral("SendUsage")), QStringLiteral("True"));
    EXPECT_TRUE(form->bcsMain()->Tracking()) << "tracking follows the answer";
    Close();
    // Read only after Close: the answer has to reach the store, not just the options in memory.
    EXPECT_EQ(Stored(QStringLiteral("SendUsage")).toString(), QStringLiteral("True"));

    // The answer stands: the next start does not ask again, whatever it was.
    boxes.clear();
    Start();
    Show();
    EXPECT_EQ(BoxesCaptioned(QStringLiteral("Plendo Usage Information")), 0);
    EXPECT_TRUE(form->bcsMain()->Tracking());
}

TEST_F(SettingsTest, UsageAnsweredNoStopsTrackingAndIsNotAskedAgain)
{
    usageAnswer = dmResultNo;
    Start();
    EXPECT_EQ(BoxesCaptioned(QStringLiteral("Plendo Usage Information")), 1);
    EXPECT_FALSE(form->odMain().GetBooleanValue(QStringLiteral("SendUsage")));
    // The option must hold a real answer, not "Unknown", because that stored answer is what stops
    // the question coming back.
    EXPECT_NE(form->odMain().GetStringValue(QStringLiteral("SendUsage")), QStringLiteral("Unknown"));
    EXPECT_FALSE(form->bcsMain()->Tracking());
    form.reset();
    // No Close here: the form from the first start is destroyed directly, and boxes is not
    // cleared. A second start that asked again would raise the count to 2, so a count still at 1
    // proves the question was not repeated.
    Start();
    EXPECT_EQ(BoxesCaptioned(QStringLiteral("Plendo Usage Information")), 1);
}

TEST_F(SettingsTest, WrittenValuesReadBackWithTheirTypes)
{
    Start();
    Show();
    // Four kinds of value are changed: an action state, two settings fields and a static colour in
    // QColorDialog. All of them must survive the close.
    Action("aLoop")->setChecked(false);
    form->Settings().currentFeatureSet = QStringLiteral("Knee");
    form->Settings().presentationMode = pmPresentations;
    QColorDialog::setCustomColor(2, QColor(0x12, 0x34, 0x56));
    Close();

    struct Case {
        const char *name;
        QMetaType::Type type;
        QVariant value;
    };
    // Each value is checked for its stored type as well as its value, so a bool or int written
    // back as text fails on the typeId check.
    const Case cases[] = {
        {"Loop", QMetaType::Bool, false},
        {"HelpShowing", QMetaType::Bool, true},
        {"InfoPane", QMetaType::Bool, false},
        {"SessionRecording", QMetaType::Bool, false},
        {"CurrentPage", QMetaType::Int, 1}, // page 7 without a feature-set catalogue
        {"PresentationMode", QMetaType::Int, 0},
        {"ScrollPosMovies", QMetaType::Int, 0},
        {"Presentation", QMetaType::QString, QStringLiteral("MOVIEGROUP\\Open-Close")},
        {"Movie", QMetaType::QString, QStringLiteral("MOVIE\\GoodOpenNoMusclesSide")},
        {"FeatureSet", QMetaType::QString, QStringLiteral("Knee")},
    };
    // Stored reads the raw store, so each check sees what the close wrote and not a default filled
    // in on reading.
    for (const Case &c : cases) {
        const QVariant v = Stored(QString::fromLatin1(c.name));
        EXPECT_EQ(v.typeId(), int(c.type)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    // The custom colours are stored as one text of 16 CRLF-separated lines named ColorA onwards.
    // Each holds "00" followed by the colour's blue, green and red bytes. Example: QColor(0xFD,
    // 0xCC, 0x57) at index 0 gives ColorA=0057CCFD, and (0x12, 0x34, 0x56) at index 2 gives
    // ColorC=00563412.
    const QStringList colours = Stored(QStringLiteral("CustomColors")).toString().split(QStringLiteral("\r\n"));
    ASSERT_EQ(colours.size(), 16);
    EXPECT_EQ(colours[0], QStringLiteral("ColorA=0057CCFD"));
    EXPECT_EQ(colours[2], QStringLiteral("ColorC=00563412"));

    // QColorDialog's custom colours are process-wide, so index 2 is changed first. Finding the old
    // value again after the restart then proves it was read back from the store.
    QColorDialog::setCustomColor(2, Qt::white);
    Start();
    Show();
    EXPECT_FALSE(Action("aLoop")->isChecked());
    EXPECT_EQ(form->Settings().currentFeatureSet, QStringLiteral("Knee"));
    EXPECT_EQ(form->Settings().presentationMode, pmPresentations);
    EXPECT_EQ(QColorDialog::customColor(2), QColor(0x12, 0x34, 0x56));
}

TEST_F(SettingsTest, CommandLineAgainstStoredValues)
{
    struct Case {
        const char *what;
        QStringList args;
        QVariant storedPage;
        QString presentation;
        QString movie;
        int page;
    };
    const QString storedPres = QStringLiteral("MOVIEGROUP\\Stored walk");
    const QString storedMovie = QStringLiteral("MOVIE\\StoredKnee");
    // Expected pages as the table states them. -A sends the start to page 0. Pages above 8 or
    // below 0 become 0. Page 8 survives only with -D, because below debug level 1 its command is
    // hidden. -S and -R give the presentation name "MOVIEGROUP\\" plus the argument, and -A gives
    // the movie name "MOVIE\\" plus the argument.
    const Case cases[] = {
        {"stored values win", {}, 3, storedPres, storedMovie, 3},
        {"-S beats the stored presentation", {"-S", "Walk on"}, 3, "MOVIEGROUP\\Walk on", storedMovie, 3},
        {"-A beats the stored movie, page 0", {"-A", "Hip"}, 3, storedPres, "MOVIE\\Hip", 0},
        {"-R as -S", {"-R", "Walk on"}, 3, "MOVIEGROUP\\Walk on", storedMovie, 3},
        {"page above 8", {}, 12, storedPres, storedMovie, 0},
        {"page -1", {}, -1, storedPres, storedMovie, 0},
        // The debug page's command is hidden below debug level 1: the next visible page, none.
        {"page 8", {}, 8, storedPres, storedMovie, 0},
        {"page 8 with -D", {"-D"}, 8, storedPres, storedMovie, 8},
    };
    // All three values are written again each round, so whatever the previous round's form left in
    // the store cannot carry into the next case.
    for (const Case &c : cases) {
        Store(QStringLiteral("Presentation"), storedPres);
        Store(QStringLiteral("Movie"), storedMovie);
        Store(QStringLiteral("CurrentPage"), c.storedPage);
        Start(c.args);
        Show();
        EXPECT_EQ(form->Settings().currentSequenceName, c.presentation) << c.what;
        EXPECT_EQ(form->Settings().currentMovieName, c.movie) << c.what;
        EXPECT_EQ(form->Settings().currentPage, c.page) << c.what;
        // The form is hidden and destroyed without Close. The next round's Store calls set the
        // values that matter, whatever destruction writes.
        form->hide();
        form.reset();
    }
}

TEST_F(SettingsTest, ForcedInstallModeIsCloseAndNotSaved)
{
    // --UPDATE=INSTALL forces the update options: install on close, check and download on, and the
    // update options disabled.
    Start({QStringLiteral("--UPDATE=INSTALL")});
    Show();
    TQuilOptionsDlg &od = form->odMain();
    EXPECT_EQ(od.GetStringValue(QStringLiteral("InstallUpdates")), QStringLiteral("Close"));
    EXPECT_TRUE(od.GetBooleanValue(QStringLiteral("CheckUpdates")));
    EXPECT_TRUE(od.GetBooleanValue(QStringLiteral("DownloadUpdates")));
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("UpdateOptionsEnabled")));
    Close();
    // The forced values are not written at close. None of the three names has any stored value
    // afterwards.
    for (const char *name : {"InstallUpdates", "DownloadUpdates", "UpdateOptionsEnabled"})
        EXPECT_FALSE(Stored(QString::fromLatin1(name)).isValid()) << name;

    // A later --UPDATE=CHECK starts from defaults again and forces its own values: "Ask" and no
    // download.
    Start({QStringLiteral("--UPDATE=CHECK")});
    Show();
    EXPECT_EQ(form->odMain().GetStringValue(QStringLiteral("InstallUpdates")), QStringLiteral("Ask"));
    EXPECT_FALSE(form->odMain().GetBooleanValue(QStringLiteral("DownloadUpdates")));
    form->hide();
    form.reset();
    // A plain start shows "Close" again. That holds only because neither forced run stored its
    // values.
    Start();
    EXPECT_EQ(form->odMain().GetStringValue(QStringLiteral("InstallUpdates")), QStringLiteral("Close")) << "the default again";
}

TEST_F(SettingsTest, HideableWarning)
{
    // Each case gives the option's start value, the check box's default, whether the warning shows
    // while the option is true, whether a Cancel button is offered, the user's tick and the answer
    // on the first showing. It also gives the expected option value and whether a second call
    // shows the box again.
    struct Case {
        const char *what;
        const char *option;
        bool startValue;
        bool defaultChecked;
        bool showIfTrue;
        bool cancel;
        bool tick; // the user's check box at the end
        bool endValue;
        bool shownAgain;
        int answer = dmResultOK;
    };
    // Worked case, first row: the option starts true and shows when true, so the box appears. The
    // tick with OK sets the option to false, and the second call shows nothing and returns 0. The
    // "reverse sense" rows mirror this: the warning shows while the option is false, and a tick
    // sets it true. Rows whose first answer is 2 leave the option unchanged and the box shown
    // again, except where no Cancel button was offered.
    const Case cases[] = {
        {"ticked: hidden for good", "WarnLocalPictureWhenSharing", true, false, true, false, true, false, false},
        {"not ticked: shown again", "WarnLocalPictureWhenSharing", true, false, true, true, false, true, true},
        {"reverse sense, ticked", "ConfirmHIPAA", false, true, false, false, true, true, false},
        {"reverse sense, not ticked", "ConfirmHIPAA", false, true, false, true, false, false, true},
        // Cancel keeps nothing of the box: the tick counts only with OK.
        {"ticked, then cancelled", "ConfirmHIPAA", true, false, true, true, true, true, true, 2},
        {"reverse sense, ticked, then cancelled", "WarnLocalPictureWhenSharing", false, true, false, true, true, false, true, 2},
        {"no Cancel button: closed, the tick kept", "WarnLocalPictureWhenSharing", true, false, true, false, true, false, false, 2},
    };
    // A single form serves every case. Each case first sets its option's start value, so earlier
    // cases do not decide later ones.
    Start();
    for (const Case &c : cases) {
        TQuilOptionsDlg &od = form->odMain();
        od.SetBooleanValue(QString::fromLatin1(c.option), c.startValue);
        QList<std::pair<int, bool>> shown; // buttons, check box as shown
        // The stub checks the caption and text, then records the buttons and check-box state as
        // the box shows them. It then applies the case's tick and returns the case's answer only
        // the first time. Any later showing gets OK.
        TOptionReactions::SetHideableBox([&](const QString &caption, const QString &text, int buttons, bool &showNoMore) {
            EXPECT_EQ(caption, QStringLiteral("Careful")) << c.what;
            EXPECT_EQ(text, QStringLiteral("Shared pictures")) << c.what;
            shown.append({buttons, showNoMore});
            showNoMore = c.tick;
            return shown.size() == 1 ? c.answer : int(dmResultOK);
        });
        // Calls HideableWarning with all the case's flags. It is called twice: once to see the
        // first showing, and once to see whether the box comes back.
        const auto warn = [&] {
            return form->Reactions().HideableWarning(QString::fromLatin1(c.option), QStringLiteral("Careful"),
                                                     QStringLiteral("Shared pictures"), c.defaultChecked, c.showIfTrue, c.cancel);
        };
        EXPECT_EQ(warn(), c.answer) << c.what;
        ASSERT_EQ(shown.size(), 1) << c.what;
        // The expected buttons are 1 when a Cancel button is asked for and 0 otherwise. The check
        // box is shown with the case's default.
        EXPECT_EQ(shown[0], std::make_pair(c.cancel ? 1 : 0, c.defaultChecked)) << c.what;
        EXPECT_EQ(od.GetBooleanValue(QString::fromLatin1(c.option)), c.endValue) << c.what;
        // A second call that skips the box returns 0, and one that shows it gets the stub's OK.
        EXPECT_EQ(warn(), c.shownAgain ? dmResultOK : 0) << c.what;
        EXPECT_EQ(shown.size(), c.shownAgain ? 2 : 1) << c.what;
    }
}

TEST_F(SettingsTest, OptionChangeReactions)
{
    struct Case {
        const char *option;
        QString value;
        // A non-empty seam must appear in seams after the dialog. No row here sets one, which is
        // why seams must stay empty at the end of each case.
        QString seam;                        // a step recorded for it; empty: none
        std::function<bool(TfPlendo &)> effect; // what it changed on the form; empty: nothing to see
        bool counted = true;
        std::function<void(TfPlendo &)> before = {}; // set-up; empty: none
    };
    // Finds a named sub-control of the tile template, so a case can check how a tile option
    // reshaped the template.
    const auto templatePart = [](TfPlendo &f, const char *name) {
        return GetSubControlByName(f.Library().Look().bpDragTemplate, QString::fromLatin1(name));
    };
    // Gives the widest-date cache a valid value before the case. A date or time format change must
    // then visibly clear it back to invalid.
    const auto forgetWidestDate = [](TfPlendo &f) { f.Locale().longestFormattedDate = QDateTime::currentDateTime(); };
    // Each row changes one option through the scripted dialog and checks the form's reaction.
    // Language and TrackUsage are not counted as option changes. FeatureSetName stops the overlay
    // timer first, so that a rebuild of the presentations can be seen starting it again.
    // FeatureNameTransparent first asserts the overlay is see-through, so that the change to
    // "False" is a real change.
    const Case cases[] = {
        {"HangingIndent", "False", "", [](TfPlendo &f) {
             const QList<TDragPanel *> rows = PaneRows(f.Library().sbSequences);
             return !rows.isEmpty() && std::none_of(rows.begin(), rows.end(), [](TDragPanel *r) { return r->HangingIndent(); });
         }},
        {"IconBorder", "3", "", [&](TfPlendo &f) { return templatePart(f, "sDropBack")->x() == 3; }},
        {"TextOnMovieTextLines", "1", "", [&](TfPlendo &f) {
             return f.Library().Look().bpDragTemplate->property("TextLines").toInt() == 1 && templatePart(f, "lDropTitle")->isVisibleTo(f.Library().Look().bpDragTemplate);
         }},
        {"SpeedLimit", "12", "", [](TfPlendo &f) { return f.Show().Playback().btSpeedTracker->Max() == 12; }},
        // The presentations are rebuilt on their page (1): the rebuild hides the name overlay for a pause.
        {"FeatureSetName", "Never", "", [](TfPlendo &f) { return f.Timers().tFeatureSetName->isActive(); }, true,
         [](TfPlendo &f) { f.Timers().tFeatureSetName->stop(); }},
        {"DragDelay", "20", "", [](TfPlendo &f) { return f.Timers().tDragDelay->interval() == 20; }},
        {"FeatureNameTransparent", "False", "", [](TfPlendo &f) {
             auto *overlay = qobject_cast<TQuilPanel *>(f.FeatureSets().pFeatureSetName);
             return overlay && !overlay->TransparencyParent() && !f.FeatureSets().bddFeatureName->TransparencyParent() &&
                    !overlay->property("TransparencyParent").toBool();
         }, true, [](TfPlendo &f) {
             auto *overlay = qobject_cast<TQuilPanel *>(f.FeatureSets().pFeatureSetName);
             ASSERT_TRUE(overlay);
             EXPECT_EQ(overlay->TransparencyParent(), f.Frame().bpGroupViewer) << "see-through by default";
         }},
        {"DragDelayDistance", "4", "", [](TfPlendo &f) { return f.Reactions().DragDelayDistance == 4; }},
        {"InfoLocation", "Right", "", [](TfPlendo &f) { return WidgetAlign(f.InfoPanes().bpInfo) == alRight; }},
        {"PresInfoLocation", "Top", "", [](TfPlendo &f) { return WidgetAlign(f.InfoPanes().bpPresInfo) == alTop; }},
        {"Language", "DEU", "", [](TfPlendo &f) { return f.Locale().Translator().Locale() == "DEU"; }, false},
        {"DateFormat", "dd.MM.yyyy", "", [](TfPlendo &f) { return !f.Locale().longestFormattedDate.isValid(); }, true, forgetWidestDate},
        {"TimeFormatMode", "1", "", [](TfPlendo &f) { return !f.Locale().longestFormattedDate.isValid(); }, true, forgetWidestDate},
        {"ModelessSessionNotes", "False", "", [](TfPlendo &f) { return !f.SessionRecord().formSessionNotes; }},
        {"FileDialog", "NewNoPlaces", "", [](TfPlendo &f) { return f.Reactions().FileDialogMode() == "NewNoPlaces"; }},
        {"FolderDialog", "Old", "", [](TfPlendo &f) { return f.Reactions().FolderDialogMode() == "Old"; }},
        {"SplitterTitle", "False", "", [](TfPlendo &f) { return !f.Pages().splitterShowsTitle(); }},
        {"MemoryStatus", "True", "", [](TfPlendo &f) {
             return f.Reactions().showLiveMemoryStatus && !f.Diagnostics().pLiveMemoryStatus->isHidden();
         }},
        {"TrackUsage", "False", "", [](TfPlendo &f) { return !f.bcsMain()->Tracking(); }, false},
    };
    // Tracking must be on from the start, because the counted rows expect one entry each.
    Start();
    Show();
    ASSERT_TRUE(form->bcsMain()->Tracking());
    TQuilOptionsDlg &od = form->odMain();
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.option);
        // The factory builds a fresh scripted dialog each time the options dialog is opened. The
        // script sets this case's one value, and it captures name and c by reference, which stay
        // alive for the whole iteration.
        od.SetDialogFactory([&](TQuilOptionsDlg &) {
            return std::make_unique<ScriptedOptionDialog>([&] { od.SetStringValue(name, c.value); });
        });
        seams.clear();
        // The set-up runs before the count snapshot, so anything it does is never counted as the
        // option change.
        if (c.before)
            c.before(*form);
        const QMap<QString, int> before = Counts();
        // Opens the options as the menu command does. The scripted dialog answers OK, so the
        // changed value is applied, counted and saved in this one call.
        form->Reactions().aMenuOptionsExecute();
        if (!c.seam.isEmpty()) {
            EXPECT_TRUE(seams.contains(c.seam)) << c.option << ": " << seams.join(u',').toStdString();
        }
        if (c.effect) {
            EXPECT_TRUE(c.effect(*form)) << c.option;
        }
        const QStringList counted = CountedSince(before);
        // A counted change adds exactly one entry, "Option[name:value]". Example: IconBorder set
        // to 3 gives "Option[IconBorder:3]", and nothing else may be counted.
        EXPECT_EQ(counted, c.counted ? QStringList{QStringLiteral("Option[%1:%2]").arg(name, c.value)} : QStringList())
            << c.option;
        // After the command the option no longer counts as changed, which the test takes as the
        // sign that it was saved.
        EXPECT_FALSE(od.getValueChanged(name)) << c.option << " is saved";
        if (c.counted) {
            // Compared without regard to case, so a boolean stored as "false" still matches the
            // table's "False".
            EXPECT_EQ(Stored(name).toString().compare(c.value, Qt::CaseInsensitive), 0) << c.option;
        }
        EXPECT_TRUE(seams.isEmpty()) << c.option << ": " << seams.join(u',').toStdString();
    }
    // The tile options all reformat; an option without a reaction is only counted and saved.
    seams.clear();
    od.SetDialogFactory([&](TQuilOptionsDlg &) {
        return std::make_unique<ScriptedOptionDialog>([&] { od.SetStringValue(QStringLiteral("RecordUnplayed"), QStringLiteral("True")); });
    });
    // The TrackUsage row switched tracking off, so it is turned back on for the count to register.
    form->bcsMain()->SetTracking(true);
    const QMap<QString, int> before = Counts();
    const int linesBefore = form->Library().Look().bpDragTemplate->property("TextLines").toInt();
    form->Library().Look().bpDragTemplate->setProperty("TextLines", -1);
    form->Reactions().aMenuOptionsExecute();
    EXPECT_EQ(form->Library().Look().bpDragTemplate->property("TextLines").toInt(), -1) << "the tiles are not reformatted";
    form->Library().Look().bpDragTemplate->setProperty("TextLines", linesBefore);
    EXPECT_EQ(CountedSince(before), QStringList{QStringLiteral("Option[RecordUnplayed:True]")});
}

TEST_F(SettingsTest, OptionModelCommands)
{
    Start();
    Show();
    TQuilOptionsDlg &od = form->odMain();
    // A plain widget parented to the form stands in for the open options dialog as the Callback's
    // dialog argument. The form frees it.
    auto *dialog = new QWidget(form.get());
    struct Request {
        bool newStyle;
        QString start;
    };
    QList<Request> chooser;
    QDateTime shownAt;
    // The chooser stub records the dialog style and start folder it was asked for, and returns a
    // fixed path. This lets BrowseDAD be checked without a real file dialog.
    TOptionReactions::SetSharedFileChooser([&](bool newStyle, const QString &start) {
        chooser.append({newStyle, start});
        return QStringLiteral("/srv/share/Plendo.dad");
    });
    // The report configuration opens on the user's SESSIONCONFIG and the base folder.
    int configShown = 0;
    // Adds 1 only when the configuration dialog got the user data's own non-null SESSIONCONFIG and
    // a base folder ending in "/". Any other showing adds 0, so exactly one proper showing leaves
    // configShown at 1.
    SessionReportShowers().Config = [&](TfSessionReportConfig &d) {
        configShown += d.SessionConfigXML == form->UserData()->SessionConfigXML && d.SessionConfigXML && d.BaseDir.endsWith(u'/');
    };
    struct Case {
        const char *command;
        QString seam;                          // a step recorded for it; empty: none
        QStringList counted;                   // what the usage counter got
        std::function<void()> before = {};     // set-up; empty: none
        std::function<bool()> effect = {};     // what it changed; empty: nothing to see
    };
    // Commands go straight to Callback, each with an optional set-up, the counter entries expected
    // and an effect to check. fDateTime accepts the format of either the time noted before or the
    // current time, so a second ticking over during the call does not fail it. ClearEventLog
    // triggers recording twice, with the title dialog answered as OK, to get a start and an end
    // before clearing. ResetDefaults expects SpeedLimit back at 20 after setting it to 5.
    // "Nonsense" must count nothing.
    const Case cases[] = {
        // Every tile pane is rebuilt, shown or not.
        {"ClearImageCache", "", {"Option[ClearImageCache]"},
         [&] {
             form->Library().Look().TidySubPanels(form->Library().Look().bpDragTemplate, form->Library().sbSequences, false);
             ASSERT_TRUE(PaneRows(form->Library().sbSequences).isEmpty());
         },
         [&] { return !PaneRows(form->Library().sbSequences).isEmpty(); }},
        {"fDateTime", "", {}, [&] { shownAt = QDateTime::currentDateTime(); },
         [&] {
             const QString format = form->Locale().getDateTimeFormat(dtfsBoth);
             const QString shown = od.GetStringValue(QStringLiteral("DateTimeFormatted"));
             return !od.getValueChanged(QStringLiteral("DateTimeFormatted")) &&
                    (shown == FormatDateTime(format, shownAt) || shown == FormatDateTime(format, QDateTime::currentDateTime()));
         }},
        {"ResetWhatsNew", "", {"Option[ResetWhatsNew]"},
         [&] { form->rcMain().SetString(QStringLiteral("LastWhatsNew"), QStringLiteral("2026-01-01 00:00")); },
         [&] { return !form->rcMain().ValueExists(QStringLiteral("LastWhatsNew")); }},
        {"ClearEventLog", "", {"Option[ClearEventLog]"},
         [&] {
             form->SessionRecord().Host.TitleDialog = [](TSessionTitleRequest &) { return true; }; // as if OK
             Action("aSessionRecord")->trigger();
             Action("aSessionRecord")->trigger();
             ASSERT_EQ(form->SessionRecord().SessionRecordXML()->ElementCount(), 2) << "a start and an end";
         },
         [&] { return form->SessionRecord().SessionRecordXML()->ElementCount() == 0 && BoxesCaptioned(QStringLiteral("Clear session log")) == 1; }},
        {"ViewUsageData", "", {},
         [&] { form->Actions().Bind(QStringLiteral("aViewUsageData"), [&](QObject *) { ran << QStringLiteral("aViewUsageData"); }); },
         [&] { return ran.contains(QStringLiteral("aViewUsageData")); }},
        // The upload takes the counts with it and gives them back when it fails (no service here):
        // the later cases' counts are compared only once they are back.
        {"SendUsageData", "", {}, {}, [&] {
             // The upload takes the counts away while it runs. Waiting up to 60 s for it to end
             // means the later cases' snapshots see the counts back again.
             return Collector().ReplyWanted() && QTest::qWaitFor([&] { return !Collector().Uploading(); }, 60000);
         }},
        {"SessionReportConfig", "", {}, {}, [&] { return configShown == 1; }},
        {"ResetDefaults", "", {"Option[ResetDefaults]"},
         [&] { od.SetIntgerValue(QStringLiteral("SpeedLimit"), 5); },
         [&] { return od.GetIntgerValue(QStringLiteral("SpeedLimit")) == 20; }},
        {"BrowseDAD", "", {"Option[BrowseDAD]"},
         [&] { od.SetStringValue(QStringLiteral("FolderDialog"), QStringLiteral("NewNoPlaces")); },
         [&] {
             return od.GetStringValue(QStringLiteral("SharedDADFile")) == QStringLiteral("/srv/share/Plendo.dad") &&
                    chooser.size() == 1 && chooser[0].newStyle;
         }},
        {"TrackUsage", "", {"Option[TrackUsage]"},
         [&] {
             od.SetBooleanValue(QStringLiteral("TrackUsage"), false);
             form->bcsMain()->SetTracking(false);
         },
         [&] { return !form->bcsMain()->Tracking(); }},
        {"TextOnIconFontSize", "", {},
         [&] { od.SetIntgerValue(QStringLiteral("TextOnIconFontSize"), 14); },
         [&] {
             auto *preview = od.ImagePanel()->findChild<QLabel *>(QStringLiteral("iPreviewFontSize"));
             return preview && !preview->pixmap().isNull();
         }},
        {"Nonsense", "", {}},
    };
    for (const Case &c : cases) {
        // Turned back on each round, because the TrackUsage case switches tracking off and later
        // cases must still be counted.
        form->bcsMain()->SetTracking(true);
        if (c.before)
            c.before();
        seams.clear();
        const QMap<QString, int> before = Counts();
        // The command name goes in as it is, with the placeholder widget as the dialog.
        od.Callback(QString::fromLatin1(c.command), dialog);
        if (!c.seam.isEmpty()) {
            EXPECT_TRUE(seams.contains(c.seam)) << c.command << ": " << seams.join(u',').toStdString();
        }
        if (c.effect) {
            EXPECT_TRUE(c.effect()) << c.command;
        }
        // Compared as a list, so an extra entry or one counted twice also fails the case.
        EXPECT_EQ(CountedSince(before), c.counted) << c.command;
    }
    // The stubs go back to their defaults: no chooser, and the configuration dialog shown modally.
    // Later code then no longer reaches this test's locals.
    TOptionReactions::SetSharedFileChooser({});
    SessionReportShowers().Config = [](TfSessionReportConfig &d) { d.exec(); };

    // Turning "SendUsage" on in the dialog asks the question; the answer decides both options.
    boxes.clear();
    // SendUsage is turned on in the dialog, but the question is answered No. Both SendUsage and
    // TrackUsage must end up off, with tracking stopped. Only the TrackUsage change itself is
    // counted.
    usageAnswer = dmResultNo;
    const QMap<QString, int> before = Counts();
    od.SetBooleanValue(QStringLiteral("SendUsage"), true);
    od.Callback(QStringLiteral("SendUsage"), dialog);
    EXPECT_EQ(BoxesCaptioned(QStringLiteral("Plendo Usage Information")), 1);
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("SendUsage")));
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("TrackUsage")));
    EXPECT_FALSE(form->bcsMain()->Tracking());
    EXPECT_EQ(CountedSince(before), QStringList{QStringLiteral("Option[TrackUsage]")}) << "the change itself is counted";
}

TEST_F(SettingsTest, DialogModesSetTheSideBars)
{
    Start();
    TOptionReactions &r = form->Reactions();
    struct Case {
        const char *mode;
        const char *expected; // the mode in effect afterwards
        bool emptySideBar;
    };
    // Only NewNoPlaces empties the side bars. An unknown mode such as "Bogus" leaves NewNoPlaces
    // in effect, as the row after NewNoPlaces shows. Ancient is accepted as its own mode.
    const Case cases[] = {
        {"NewNoPlaces", "NewNoPlaces", true}, {"New", "New", false},       {"Old", "Old", false},
        {"NewNoPlaces", "NewNoPlaces", true}, {"Bogus", "NewNoPlaces", true}, {"Ancient", "Ancient", false},
    };
    // Both modes are set from the same text each round, so the file and folder dialogs can be
    // compared against one expected mode.
    for (const Case &c : cases) {
        r.setFileDialogMode(QString::fromLatin1(c.mode));
        r.setFolderDialogMode(QString::fromLatin1(c.mode));
        EXPECT_EQ(r.FileDialogMode(), QString::fromLatin1(c.expected)) << c.mode;
        EXPECT_EQ(r.FolderDialogMode(), QString::fromLatin1(c.expected)) << c.mode;
        // Under every mode the file dialog is Qt's own, never the native one. The folder dialog
        // always chooses directories.
        QFileDialog file;
        r.PrepareFileDialog(file);
        EXPECT_TRUE(file.testOption(QFileDialog::DontUseNativeDialog)) << c.mode;
        EXPECT_EQ(file.sidebarUrls().isEmpty(), c.emptySideBar) << c.mode;
        QFileDialog folder;
        r.PrepareFolderDialog(folder);
        EXPECT_EQ(folder.fileMode(), QFileDialog::Directory) << c.mode;
        EXPECT_EQ(folder.sidebarUrls().isEmpty(), c.emptySideBar) << c.mode;
    }
    // The folder browser follows the folder mode: "Old" sets both the new-style flags, and
    // "Ancient" clears both.
    TBrowseFolderDlg browser;
    r.setFolderDialogMode(QStringLiteral("Old"));
    r.PrepareFolderBrowser(browser);
    EXPECT_TRUE(browser.BrowseMode.testFlags(bmNewDialogStyle | bmBrowseNewUI));
    r.setFolderDialogMode(QStringLiteral("Ancient"));
    r.PrepareFolderBrowser(browser);
    EXPECT_FALSE(browser.BrowseMode.testFlag(bmNewDialogStyle));
    EXPECT_FALSE(browser.BrowseMode.testFlag(bmBrowseNewUI));
}

TEST_F(SettingsTest, StatisticsFileRoundTripAndDamagedFile)
{
    Start();
    // The path is taken from a first form, which is then destroyed before the file is written. The
    // next start therefore reads the prepared file instead of keeping its own counts.
    const QString stats = ResolveDiskPath(form->Folders().statsFilename);
    form.reset();
    // A file as the collector wrote it comes back with its start and counts.
    TXML doc;
    TXMLElement *root = doc.NewElement(QStringLiteral("STATS"));
    root->SetAttribute(QStringLiteral("MARKER"), QStringLiteral("Val-"));
    root->SetAttribute(QStringLiteral("BASE"), QStringLiteral("100"));
    root->NewElement(QStringLiteral("DATES"))->SetAttribute(QStringLiteral("DATESTART"), QStringLiteral("2026/11/02 08:15:00"));
    root->NewElement(QStringLiteral("DATA"))->SetAttribute(QStringLiteral("aPlay"), QStringLiteral("41"));
    const QByteArray bytes = doc.XMLAsBytes();
    ASSERT_TRUE(testsupport::writeFile(stats, bytes));
    Start();
    Show();
    Close();
    TXML back;
    back.XMLFromFile(stats);
    // Exactly one top element must come back, with the start time and the count unchanged by the
    // round trip.
    ASSERT_EQ(back.ElementCount(), 1);
    TXMLElement *dates = back.Element(0)->FirstElement(QStringLiteral("DATES"));
    TXMLElement *data = back.Element(0)->FirstElement(QStringLiteral("DATA"));
    ASSERT_TRUE(dates && data) << back.XMLAsString().toStdString();
    EXPECT_EQ(dates->GetAttribute(QStringLiteral("DATESTART")), QStringLiteral("2026/11/02 08:15:00"));
    EXPECT_EQ(data->GetAttribute(QStringLiteral("aPlay")), QStringLiteral("41")) << back.XMLAsString().toStdString();

    // A damaged one is kept as "*.bad", the user is told once, start-up goes on and the close
    // writes a fresh file.
    const QByteArray damaged = bytes.left(bytes.size() / 2);
    ASSERT_TRUE(testsupport::writeFile(stats, damaged));
    boxes.clear();
    Start();
    ASSERT_EQ(BoxesCaptioned(QStringLiteral("Damaged data file")), 1);
    const SettingsBox &box = *std::find_if(boxes.begin(), boxes.end(), [](const SettingsBox &b) { return b.caption == "Damaged data file"; });
    // The box gets the file name as its first argument, not inside its text. The test also checks
    // that the damaged bytes were kept unchanged in "<stats>.bad".
    ASSERT_EQ(box.args.size(), 2);
    EXPECT_EQ(ResolveDiskPath(box.args[0]), stats);
    EXPECT_FALSE(box.text.contains(stats)) << "the name goes in as an argument";
    EXPECT_EQ(testsupport::readFile(stats + QStringLiteral(".bad")), damaged);
    // Start-up went on past the damaged file: the tile template and the menus were both made.
    EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("bpDragTemplate"))) << "the later creation steps ran";
    EXPECT_TRUE(form->Menus().qibMenu) << "creation went on to the menus";
    Show();
    Close();
    TXML fresh;
    fresh.XMLFromFile(stats);
    ASSERT_EQ(fresh.ElementCount(), 1);
    EXPECT_EQ(fresh.Element(0)->Name(), QStringLiteral("STATS"));
    // The close writes a fresh STATS whose DATA has no attributes, meaning no counts carried over,
    // and the file is readable and writable by its owner only.
    EXPECT_EQ(fresh.Element(0)->FirstElement(QStringLiteral("DATA"))->Attributes(), QStringList());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(stats).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
    EXPECT_EQ(testsupport::readFile(stats + QStringLiteral(".bad")), damaged) << "the kept copy stays";
}

// A FIFO under the statistics file's name is left as it is: the user is told why, and the close
// does not write over it. With "-U" naming a folder, no statistics file appears beside it.
TEST_F(SettingsTest, StatisticsFileThatIsNoRegularFileIsLeftAlone)
{
    // The path comes from a first form. A FIFO is then made under that name before the second
    // start.
    Start();
    const QString stats = ResolveDiskPath(form->Folders().statsFilename);
    form.reset();
    ASSERT_EQ(::mkfifo(QFile::encodeName(stats).constData(), 0600), 0);
    boxes.clear();
    Start();
    // The FIFO gives the "not usable" box and not the damaged-file box, again with the path as the
    // first argument.
    ASSERT_EQ(BoxesCaptioned(QStringLiteral("Data file not usable")), 1);
    EXPECT_EQ(BoxesCaptioned(QStringLiteral("Damaged data file")), 0);
    const SettingsBox &box = *std::find_if(boxes.begin(), boxes.end(), [](const SettingsBox &b) { return b.caption == "Data file not usable"; });
    ASSERT_EQ(box.args.size(), 2);
    EXPECT_EQ(ResolveDiskPath(box.args[0]), stats);
    Show();
    Close();
    // After the close the FIFO is still there, neither a file nor a folder, and no ".bad" copy was
    // made.
    const QFileInfo still(stats);
    EXPECT_TRUE(still.exists() && !still.isFile() && !still.isDir()) << "the FIFO stays";
    EXPECT_FALSE(QFileInfo::exists(stats + QStringLiteral(".bad")));

    // With -U naming a folder, the close must not leave a statistics file named after that folder.
    const QString folder = root + QStringLiteral("/clinic");
    ASSERT_TRUE(QDir().mkpath(folder));
    Start({QStringLiteral("-U"), folder});
    Show();
    Close();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".stats")));
}

TEST_F(SettingsTest, DemoContentRestoresLoopHelpAnOptionAndTheWindowPlace)
{
    const QString demoRun = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
    ASSERT_TRUE(QFileInfo(demoRun).isDir()) << "the demo content set is made by the build";
    const QStringList args{QStringLiteral("-P"), demoRun};
    // Run on the demo content, the first start opens maximised.
    Start(args);
    Show();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    Action("aLoop")->setChecked(false);
    Action("aViewHelp")->setChecked(false);
    TQuilOptionsDlg &od = form->odMain();
    // The options dialog is scripted to set SpeedLimit to 12, then run as the menu command, so the
    // change goes through the same apply-and-save path as a user's.
    od.SetDialogFactory([&](TQuilOptionsDlg &) {
        return std::make_unique<ScriptedOptionDialog>([&] { od.SetIntgerValue(QStringLiteral("SpeedLimit"), 12); });
    });
    EXPECT_TRUE(form->Actions().Execute(QStringLiteral("aMenuOptions")));
    // The window must be normal before a geometry sticks. The wait allows for the window system
    // applying the place after setGeometry returns.
    form->showNormal();
    // Above the window's minimum size with the library and the presentation list in view.
    const QRect place(40, 30, 800, 480);
    form->setGeometry(place);
    ASSERT_TRUE(WaitUntil([&] { return form->geometry() == place; }, 30000)) << form->geometry().x() << "," << form->geometry().y() << " " << form->geometry().width() << "x" << form->geometry().height();
    Close();

    Start(args);
    Show();
    EXPECT_FALSE(Action("aLoop")->isChecked());
    EXPECT_FALSE(Action("aViewHelp")->isChecked());
    // With help unchecked at the close, the restored start runs only the information pane's
    // handler.
    EXPECT_EQ(ran, QStringList{"aViewInfo"}) << "help is not run";
    EXPECT_EQ(form->odMain().GetIntgerValue(QStringLiteral("SpeedLimit")), 12);
    // The window comes back unmaximised at the same place, which the wait checks for the same
    // reason as before the close.
    EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
    ASSERT_TRUE(WaitUntil([&] { return form->geometry() == place; }, 30000)) << form->geometry().x() << "," << form->geometry().y() << " " << form->geometry().width() << "x" << form->geometry().height();
    // The restored window is saved as a picture under the build folder's shots.
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/settings_restored.png"));
}

TEST_F(SettingsTest, ClearingTheThumbnailCacheShowsTheThumbnailsAgain)
{
    const QString demoRun = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
    ASSERT_TRUE(QFileInfo(demoRun).isDir()) << "the demo content set is made by the build";
    Start({QStringLiteral("-P"), demoRun});
    Show();
    // The start showed its first item on the hidden main page; it waits to be logged.
    ASSERT_TRUE(form->Elements().lastDisplayedXML);
    EXPECT_EQ(form->Elements().lastDisplayedXML->GetAttribute(QStringLiteral("Name")), QStringLiteral("GoodOpenNoMusclesSide"));
    EXPECT_TRUE(form->Frame().bpMovies->isHidden());
    EXPECT_TRUE(form->SessionRecord().potentialSessionEntry);
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aViewAnimations")));
    TImageCache *cache = form->Folders().ImageCache();
    ASSERT_TRUE(cache);
    QScrollArea *pane = form->Library().sbMovies;
    // Every tile's thumbnail is there (neither empty nor the loading picture).
    const auto thumbnailsShown = [&] {
        int shown = 0;
        for (TTilePicture *picture : pane->findChildren<TTilePicture *>()) {
            if (!picture->objectName().endsWith(QLatin1String("iDrop")) || !picture->isVisibleTo(pane))
                continue;
            if (picture->Image().isNull() || picture->Image() == cache->LoadingImage())
                return false;
            ++shown;
        }
        return shown > 0;
    };
    ASSERT_TRUE(WaitUntil(thumbnailsShown, 60000));
    // The decode count before clearing. It must grow afterwards, showing the thumbnails were
    // decoded again and not kept.
    const int decodes = cache->DecodeCount();

    // A null dialog is passed. The command works on the form's panes, not on the dialog.
    form->odMain().Callback(QStringLiteral("ClearImageCache"), nullptr);
    ASSERT_TRUE(WaitUntil(thumbnailsShown, 60000));
    // A tile asks for its thumbnail when it is shown: the pictures' refreshed tiles do once their
    // pane is.
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aViewPictures")));
    // The pictures pane is shown, so its tiles ask for thumbnails, and the check now follows that
    // pane.
    pane = form->Library().sbPictures;
    ASSERT_TRUE(WaitUntil(thumbnailsShown, 60000));
    // All queued cache work must be done before the decode counts are compared.
    ASSERT_TRUE(WaitUntil([&] { return cache->PendingActions() == 0; }, 60000));
    EXPECT_GT(cache->DecodeCount(), decodes) << "made again from the pictures, not kept from before";
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/thumbnails_after_clearing.png"));

    // Closing frees what lies outside the data trees before they go.
    form->close();
    EXPECT_FALSE(form->SessionRecord().potentialSessionEntry);
    EXPECT_TRUE(form->FeatureSets().Tiles().empty());
    form.reset();
}

TEST_F(SettingsTest, TheDateTimePageShowsTheMomentInTheChosenFormatAndTicks)
{
    Start();
    TQuilOptionsDlg &od = form->odMain();
    // Custom date and time formats are set first. The expected text is then built with the same
    // format the form gives for both parts.
    od.SetStringValue(QStringLiteral("DateFormatMode"), QStringLiteral("Custom"));
    od.SetStringValue(QStringLiteral("DateFormat"), QStringLiteral("dd.MM.YYYY"));
    od.SetStringValue(QStringLiteral("TimeFormatMode"), QStringLiteral("Custom"));
    od.SetStringValue(QStringLiteral("TimeFormat"), QStringLiteral("hh:mm:ss"));
    const QString format = form->Locale().getDateTimeFormat(dtfsBoth);
    // The real options dialog on the form's options, shown so that selecting a page builds its
    // controls.
    TOptionDlg dialog(&od, form.get());
    dialog.resize(700, 500);
    dialog.show();
    const auto items = dialog.tvMain->findItems(QStringLiteral("Date/Time Format"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    dialog.tvMain->setCurrentItem(items[0]);
    // The label appears only once the date/time page is selected, so the test waits for it instead
    // of finding it at once.
    ASSERT_TRUE(WaitUntil([&] { return dialog.findChild<QLabel *>(QStringLiteral("DateTimeFormatted")) != nullptr; }));
    QLabel *now = dialog.findChild<QLabel *>(QStringLiteral("DateTimeFormatted"));
    // The label shows the moment in the chosen format, and the next second a second later.
    const auto showsNow = [&] { return now->text() == FormatDateTime(format, QDateTime::currentDateTime()); };
    ASSERT_TRUE(WaitUntil(showsNow, 30000)) << now->text().toStdString();
    const QString first = now->text();
    // The label must change and still match the current moment, which shows it keeps ticking and
    // does not stay frozen at the first text.
    ASSERT_TRUE(WaitUntil([&] { return now->text() != first && showsNow(); }, 30000)) << now->text().toStdString();
    // The shown text must look like two digits, dot, two digits, dot, four digits, then hh:mm:ss,
    // e.g. "07.03.2025 14:05:09".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")).match(now->text()).hasMatch())
        << now->text().toStdString();
    // The label is a preview only: it never counts as a changed option.
    EXPECT_FALSE(od.getValueChanged(QStringLiteral("DateTimeFormatted"))) << "a preview, never saved";
    dialog.reject();
}

} // namespace
