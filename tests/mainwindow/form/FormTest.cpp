// The main form's start-up and shutdown in this process: the preflight check, the ways start-up
// ends early, the creation steps' order in the log, closing and what it saves.
#include <gtest/gtest.h>

#include <functional>
#include <optional>


#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include "AboutBox.h"
#include "DataFolders.h"
#include "../FormHome.h"
#include "DataTestSupport.h"
#include "DialogMessage.h"
#include "GenericFileSystem.h"
#include "ImageCache.h"
#include "MainActions.h"
#include "PlendoApplication.h"
#include "PlendoMain.h"
#include "QuilMessageBox.h"
#include "UpdateFormRun.h"
#include "RegConfig.h"
#include "SaveFile.h"
#include "SessionRecord.h"
#include "FormWait.h"
#include "Folders.h"
#include "KilledSave.h"
#include "ReadOnlyFolder.h"
#include "TestSupport.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// One message box as the dialog hook received it; tests check captions, and some check that a file
// name came in args rather than inside the text.
struct Box {
    QString text;
    QString caption;
    QStringList args;
};

// Each test gets the hooks SetUp installs: message boxes are recorded rather than shown, and the
// form's XML save is replaced by a recorder.
class FormTest : public FormHome {
protected:
    void SetUp() override
    {
        // The base set-up runs first; then the fields are reset, so a test that calls TearDown and
        // SetUp again inside a loop starts each round with no boxes and no saves.
        FormHome::SetUp();
        boxes.clear();
        saves.clear();
        saveResult = true;
        // Every box except the first start's usage question is recorded and answered No, so a test
        // that expects no boxes is not tripped by that question.
        SetDialogMessage([this](const QString &text, const QString &caption, int, const QStringList &args) {
            // The usage question of a first start is answered and left out of the boxes here.
            if (caption == QStringLiteral("Plendo Usage Information"))
                return dmResultNo;
            boxes.append({text, caption, args});
            return dmResultNo;
        });
        // Nothing is written: the hook records whether the save asks the user and returns
        // saveResult. Tests that need a real file set the hook to nullptr after SetUp.
        TfPlendo::Hooks().SaveXML = [this](TfPlendo &, bool prompt) {
            saves.append(prompt);
            return saveResult;
        };
    }
    // Major is whatever ProgramVersionText gives for "1" with true; UserFile puts it into the
    // PlendoV folder name, so the path follows the program's version text.
    QString Major() const { return ProgramVersionText(QStringLiteral("1"), true); }
    QString BaseFolder() const { return PublicData() + QStringLiteral("/Run"); }
    QString UserFile() const { return root + QStringLiteral("/data/plendo/PlendoV") + Major() + QStringLiteral("/Plendo.dad"); }
    // The box answers: the caption's answer, else No.
    void Answer(const QMap<QString, int> &answers)
    {
        // Unlike SetUp's hook, this one records every caption, the usage question included, and
        // answers from the map. For example, {"Cannot save file": kResultCancel} cancels that box
        // and answers No to any other.
        SetDialogMessage([this, answers](const QString &text, const QString &caption, int, const QStringList &args) {
            boxes.append({text, caption, args});
            return answers.value(caption, dmResultNo);
        });
    }

    // The initial content set: complete (its one file in place) or not (the file missing).
    void MakeInitialSet(bool complete)
    {
        // The descriptor lists one file, with its destination in the base folder and FILESIZE set
        // to kBase's size, so the file MakeBase writes matches it. With complete false, only the
        // descriptor exists and the listed file is missing.
        const QString content = BaseFolder() + QStringLiteral("/Plendo.zav");
        const QString spec = QStringLiteral("<INSTALL><FILE URL=\"x/Plendo.zav\" DESTINATION=\"%1\" FILESIZE=\"%2\"/></INSTALL>")
                                 .arg(content)
                                 .arg(kBase.size());
        // A failed ASSERT in this void helper returns only from the helper; the calling test still
        // runs on.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/updates/Initial") +
                                               ProgramVersionText(QStringLiteral("11"), true) + QStringLiteral("-1.upd"),
                                           spec.toUtf8()));
        if (complete)
            MakeBase();
    }
    void MakeBase() { ASSERT_TRUE(testsupport::writeFile(BaseFolder() + QStringLiteral("/Plendo.zav"), kBase)); }

    // Makes the form as the program does, with these switches (the splash is left out).
    void Start(const QStringList &args, const QString &name = QStringLiteral("Plendo"))
    {
        // The two switches always come before the test's own, in that order; the admin restart
        // test expects exactly this order in the restarted program's arguments.
        StartAs(name, QStringList{QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG")} + args);
        // The log starts only when the test asks for --Logging; tests that read LogText pass it.
        if (args.contains(QStringLiteral("--Logging")))
            StartLog();
        // The form is built after StartAs, so its constructor sees this program name and these
        // switches.
        form = std::make_unique<TfPlendo>();
    }
    // Used both in equality checks and to name the shown boxes when a start-up check fails.
    QStringList Captions() const
    {
        QStringList c;
        for (const Box &b : boxes)
            c << b.caption;
        return c;
    }
    // The log lines from the first that begins with each text, in order; false when one is
    // missing or out of order.
    static bool InOrder(const QString &log, const QStringList &texts)
    {
        // Each search starts just past the previous match, so a text found only before its
        // predecessor counts as missing. For the log "A B A", {"B","A"} finds B at 2 and A at 4,
        // giving true; {"A","A","A"} finds A at 0 and 4, then fails.
        int from = 0;
        for (const QString &t : texts) {
            const int at = log.indexOf(t, from);
            if (at < 0)
                return false;
            from = at + int(t.size());
        }
        return true;
    }

    // The catalogue written as the base file; MakeInitialSet puts its size into the descriptor.
    const QByteArray kBase = datatest::kFormCatalogue;
    QList<Box> boxes;
    // The prompt flag of each SaveXML call, in call order.
    QList<bool> saves;
    // What the recording SaveXML hook returns; false makes the save fail, which keeps the window
    // open.
    bool saveResult = true;
};

TEST_F(FormTest, CompleteInitialSetStartsShowsAndClosesInOrder)
{
    MakeInitialSet(true);
    Start({QStringLiteral("--Logging")});
    // On failure the captions of the boxes shown are printed, since a box usually says why
    // start-up ended.
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    // StartingUp stays true through construction and turns false only once the shown window has
    // finished its showing steps.
    EXPECT_TRUE(StartingUp);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(form->showComplete);
    EXPECT_FALSE(StartingUp);
    EXPECT_TRUE(boxes.isEmpty()) << Captions().join(u',').toStdString();
    // The screenshot is only saved for inspection; nothing is checked against it.
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/mainform_inprocess.png"));

    // Closing goes through the frame's close action, as a user would; the recorder must see
    // exactly one save, and that save asks the user.
    form->Frame().aClose->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 10000));
    EXPECT_EQ(saves, QList<bool>{true}) << "the close action saves, asking the user";
    // The form is destroyed before the log is read, so the destruction lines ("Free MainXML",
    // "FormDestroy - end") are in it.
    form.reset();
    const QString log = LogText();
    EXPECT_TRUE(InOrder(log, {"CheckPreflight", "Completed Preflight check:True", "Loading XML:", "Options in effect:",
                              "Options end.", "CloseQuery", "XML:Save", "XML:Saved", "FormClose - start",
                              "TerminateAndWait: thumbnail worker", "FormClose - end", "Free MainXML", "FormDestroy - end"}))
        << log.toStdString();
    // The machine's screen, disk and RAM lines must appear somewhere in the log, in any order.
    for (const char *line : {"Screen: ", "Disk: ", "RAM: "})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    // The start-up and closing steps of the main window are all built.
    for (const char *seam : {"MessageBoxCaptions", "DragPreparations", "searchAllowed", "UpdatePresentationName",
                             "FeatureNameTransparency", "SelectAfterLastSessionEntry", "SetMovie", "FreeSearchAndPanes",
                             "tSequenceTrackerTimer", "PlaceFeatureSetName"})
        EXPECT_FALSE(log.contains(QStringLiteral("Seam: ") + QLatin1String(seam))) << seam;
}

// A settings save killed in its rename leaves "<file>.XXXXXX" beside the settings file; the next
// start removes it (the save journal names it, as the program's entry has every save note what it
// writes), and nothing else there: not a copy of the user's of the same shape.
TEST_F(FormTest, StartRemovesWhatASettingsSaveCutShortLeft)
{
    // The journal folder is set before the settings are written, so the save below notes the
    // leftover that Kill makes.
    SetSaveJournalFolder(folders::StateFolder() + QStringLiteral("/saving"));
    QString settings;
    {
        QObject owner;
        TRegConfig rc(&owner);
        rc.SetDefaultKeyBase();
        rc.SetString(QStringLiteral("Written"), QStringLiteral("yes"));
        settings = rc.UserHiveFile();
    }
    ASSERT_FALSE(settings.isEmpty());
    const QString leftover = KilledSave::Kill(settings, QStringLiteral("AbCdEf"));
    ASSERT_FALSE(leftover.isEmpty());
    // Byte copies of the settings with other suffixes; the start must leave each of them.
    const QStringList others{settings + QStringLiteral(".bak"), settings + QStringLiteral(".Monday"),
                             settings + QStringLiteral(".backup")};
    for (const QString &f : others)
        ASSERT_TRUE(QFile::copy(settings, f));
    MakeInitialSet(true);
    Start({});
    // The journal folder is cleared once the start is done, so later saves in the process do not
    // use it.
    SetSaveJournalFolder(QString());
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    for (const QString &f : others)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

// With --NOPREFLIGHT, only the base file is needed: no initial-set descriptor, no box, and no
// preflight line in the log.
TEST_F(FormTest, NoPreflightPassesWithoutAnInitialSet)
{
    MakeBase();
    Start({QStringLiteral("--NOPREFLIGHT"), QStringLiteral("--Logging")});
    EXPECT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(LogText().contains(QStringLiteral("Completed Preflight check:"))) << "the check is skipped";
}

TEST_F(FormTest, StartUpEndsEarly)
{
    struct Case {
        const char *what;
        QStringList args;
        bool initialSet;
        bool completeSet;
        bool base;
        QString caption; // the one box shown; empty: none
        QByteArray catalogue = {}; // written as the base file instead of a usable one
    };
    // For example, "incomplete initial set" writes the descriptor without its file and expects
    // "Download problem". "catalogue without movies" writes kBase, then replaces it with the given
    // text, and expects "Base file missing.".
    const QList<Case> cases = {
        {"help", {"-H"}, true, true, true, "Usage"},
        {"no initial set", {}, false, false, false, "Download problem"},
        {"incomplete initial set", {}, true, false, false, "Download problem"},
        {"--PREFLIGHT, incomplete set", {"--PREFLIGHT"}, true, false, false, "Download problem"},
        {"unreadable catalogue", {"--NOPREFLIGHT"}, false, false, true, "Base file missing.", "<PLENDO><MOVIES>"},
        {"catalogue without movies", {"--NOPREFLIGHT"}, false, false, true, "Base file missing.", "<PLENDO><MOVIES/><MOVIEGROUPS/></PLENDO>"},
        {"no catalogue", {"--NOPREFLIGHT"}, false, false, false, "Base file missing."},
    };
    // Each case starts from an empty root and fresh hooks, so files, boxes and hooks from the
    // previous case do not carry over.
    for (const Case &c : cases) {
        TearDown();
        ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
        SetUp();
        if (c.initialSet)
            MakeInitialSet(c.completeSet);
        if (c.base)
            MakeBase();
        // A non-empty catalogue replaces the base file that MakeBase may have written.
        if (!c.catalogue.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(BaseFolder() + QStringLiteral("/Plendo.zav"), c.catalogue));
        }
        // The real save is restored, so the check after close shows that an early end writes no
        // user file.
        TfPlendo::Hooks().SaveXML = nullptr;
        // The initial download's dialog runs and is cancelled (no service here).
        TfPlendo::Hooks().InitialDownload = [](TfPlendo &f) {
            // The update dialog is answered Cancel at once; InitializeUpdateForm then runs with
            // that answer.
            f.UpdateForm().RunDialog = [](TfUpdate &) { return TfUpdate::urCancel; };
            f.InitializeUpdateForm(QStringLiteral("I"));
        };
        Start(c.args);
        EXPECT_TRUE(EarlyTermination) << c.what;
        EXPECT_EQ(Captions(), QStringList{c.caption}) << c.what;
        // Closing a form whose start-up ended early must still not create the user file.
        form->close();
        EXPECT_FALSE(QFileInfo::exists(UserFile())) << c.what << ": nothing is saved";
    }
    // The missing base file is named as an argument, never inside the text.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{form->Folders().baseFilename});
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("%1")));
}

TEST_F(FormTest, LoadingIsTriedAgainWhenAsked)
{
    MakeInitialSet(true);
    int loads = 0;
    // The first two calls return taTryAgain (loads 1 and 2 are below 3) and the third returns
    // taSuccess, so start-up must load three times and show no box.
    TfPlendo::Hooks().LoadXML = [&loads](TfPlendo &) { return ++loads < 3 ? taTryAgain : taSuccess; };
    Start({});
    EXPECT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FormTest, AlwaysRunPreflightStartsOnACompleteSet)
{
    MakeInitialSet(true);
    // --PREFLIGHT forces the check even though the set is complete; the log must show that it
    // passed.
    Start({QStringLiteral("--PREFLIGHT"), QStringLiteral("--Logging")});
    EXPECT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral("Completed Preflight check:True")));
}

TEST_F(FormTest, AdminRestartsWithoutTheSwitchAndEndsStartUp)
{
    MakeInitialSet(true);
    // The "program" records the argument vector it is started with.
    const QString argsFile = root + QStringLiteral("/restart-args");
    // StartAs runs first only to set program, which is then replaced by a script.
    StartAs(QStringLiteral("Plendo"));
    // The script writes each argument on its own line to a .tmp file and renames it, so the wait
    // below never reads a half-written file.
    ASSERT_TRUE(testsupport::writeFile(program, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp' && mv '%1.tmp' '%1'\n")
                                                    .arg(argsFile)
                                                    .toUtf8()));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // "Walk on" holds a space; one line per argument shows that it reaches the restart as one
    // argument.
    Start({QStringLiteral("--Admin"), QStringLiteral("-S"), QStringLiteral("Walk on")});
    EXPECT_TRUE(EarlyTermination);
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(argsFile); }, 20000));
    // --Admin is dropped and --Restart is appended; the other arguments keep their order.
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(argsFile)).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"--SuppressSplashScreen", "--NOFFMPEG", "-S", "Walk on", "--Restart"}));

    // Another letter case is not the switch.
    TearDown();
    ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
    SetUp();
    MakeInitialSet(true);
    bool restarted = false;
    // The hook marks the call and returns true; it must never run for the lowercase switch.
    TfPlendo::Hooks().RestartProgram = [&](const QString &, bool, const QStringList &) { return restarted = true; };
    Start({QStringLiteral("--admin")});
    EXPECT_FALSE(EarlyTermination);
    EXPECT_FALSE(restarted);
}

TEST_F(FormTest, ExceptionDuringCreationEndsStartUpWithoutSaving)
{
    MakeInitialSet(true);
    // A user file with a note in it; the failed start must leave these bytes untouched.
    const QByteArray userData = QByteArrayLiteral("<PLENDO><USERNOTES><MOVIE Name=\"m1\" NOTES=\"kept\"/></USERNOTES></PLENDO>");
    ASSERT_TRUE(testsupport::writeFile(UserFile(), userData));
    TfPlendo::Hooks().SaveXML = nullptr;
    // The load throws during construction; the box must name the exception's type and message in
    // its one argument.
    TfPlendo::Hooks().LoadXML = [](TfPlendo &) -> TLoadResult { throw std::runtime_error("product file damaged"); };
    Start({});
    EXPECT_TRUE(EarlyTermination);
    EXPECT_TRUE(form->CreationFailed());
    ASSERT_EQ(Captions(), QStringList{"Plendo unexpected error"});
    ASSERT_EQ(boxes[0].args.size(), 1);
    EXPECT_EQ(boxes[0].args[0], QStringLiteral("std::runtime_error: product file damaged"));
    // Showing the failed form must not run the steps that set showComplete.
    form->show();
    EXPECT_FALSE(form->showComplete) << "a half-made form does not run its showing steps";
    form->close();
    form.reset();
    EXPECT_EQ(testsupport::readFile(UserFile()), userData) << "the user file is left as it was";
}

TEST_F(FormTest, CancelledSaveKeepsTheWindowAndTheSession)
{
    MakeInitialSet(true);
    Start({});
    ASSERT_FALSE(EarlyTermination);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The title request is answered OK at once, so recording starts without a real dialog; by the
    // check further down, the START is saved straight away without asking.
    form->SessionRecord().Host.TitleDialog = [](TSessionTitleRequest &) { return true; }; // as if OK
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aSessionRecord")));
    // From here the recorder reports a failed save, so the asking close must keep the window and
    // the recording.
    saveResult = false;
    form->Frame().aClose->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->SessionRecord().Recording());
    EXPECT_EQ(form->SessionRecord().SessionRecordXML()->ElementCount(), 1) << "the end mark of the close is dropped: the start mark alone";

    // The system's close (SIGTERM) saves without asking.
    saveResult = true;
    // The later close saves without asking; with saveResult true again it ends the session.
    form->CloseWithoutPrompt();
    EXPECT_FALSE(form->isVisible());
    // The sequence is the START's save, the asking close that failed, then the close without
    // asking.
    EXPECT_EQ(saves, (QList<bool>{false, true, false})) << "the START was saved at once, without asking";
    EXPECT_EQ(form->SessionRecord().SessionRecordXML()->ElementCount(), 2) << "the session ended with its mark";
}

// The "Cannot save file" box of the close that asks, closed without an answer: Escape cancels the
// close (the window and the data stay), and so does the system's request to end (SIGTERM), after
// which the close runs again without asking, as the system's close does.
TEST_F(FormTest, CannotSaveBoxClosedWithoutAnAnswerKeepsTheData)
{
    MakeInitialSet(true);
    Start({});
    ASSERT_FALSE(EarlyTermination);
    // The real save runs, and the dialog hook is emptied: the boxes below are real TMessageBox
    // windows, found by the poll.
    TfPlendo::Hooks().SaveXML = nullptr;
    SetDialogMessage({});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The user file's name leads into a folder that does not exist: every save fails.
    const QString missing = root + QStringLiteral("/missing/folder");
    // The user file becomes a link into a folder that does not exist, so each save fails until
    // that folder is created.
    QDir().mkpath(QFileInfo(UserFile()).absolutePath());
    QFile::remove(UserFile());
    ASSERT_TRUE(QFile::link(missing + QStringLiteral("/Plendo.dad"), UserFile()));

    // onBox handles one box at a time: the poll takes it and clears it before calling it, so the
    // same box seen on the next tick is left alone.
    std::function<void(TMessageBox *)> onBox;
    QStringList texts;
    // The 20 ms poll keeps running while the modal box's event loop runs, which is how the test
    // reaches the box.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<TMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !onBox)
            return;
        texts << box->CopyText();
        const auto handle = std::move(onBox);
        onBox = nullptr;
        handle(box);
    });
    poll.start();

    // The first box is saved as a screenshot and dismissed with Escape, which must count as
    // cancel.
    onBox = [&](TMessageBox *box) {
        QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
        box->grab().save(testsupport::buildDir() + QStringLiteral("/shots/cannot_save_box.png"));
        QTest::keyClick(box, Qt::Key_Escape);
    };
    form->Frame().aClose->trigger();
    // These checks right after trigger need the box to be handled before trigger returns.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Cannot save to "))) << texts[0].toStdString();
    EXPECT_TRUE(form->isVisible()) << "Escape cancels the close";
    EXPECT_FALSE(QFileInfo::exists(missing + QStringLiteral("/Plendo.dad")));

    // SIGTERM while the box is up (the folder comes back meanwhile): the box goes as cancelled and
    // the close without asking saves.
    onBox = [&](TMessageBox *) {
        QDir().mkpath(missing);
        form->CloseWithoutPrompt();
    };
    form->Frame().aClose->trigger();
    ASSERT_EQ(texts.size(), 2);
    // The close without asking may finish only after the box's loop unwinds, so the test waits for
    // it.
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 30000)) << "the close without asking ran";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    TXML saved;
    // The save reaches the real file through the link, now that its folder exists.
    saved.XMLFromFile(missing + QStringLiteral("/Plendo.dad"));
    EXPECT_NE(saved.FirstElement(QStringLiteral("PLENDO")), nullptr);
}

TEST_F(FormTest, ProductFromTheProgramNameChoosesTheSettingsKey)
{
    MakeInitialSet(true);
    ASSERT_TRUE(testsupport::writeFile(BaseFolder() + QStringLiteral("/Plendo.zav"), kBase));
    // The name "Plendo-Ravovu" gives "Ravovu" as the product, and the settings key base must end
    // in "\Ravovu".
    Start({}, QStringLiteral("Plendo-Ravovu"));
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_EQ(form->Folders().CurrentProduct, QStringLiteral("Ravovu"));
    EXPECT_TRUE(form->rcMain().KeyBase().endsWith(QStringLiteral("\\Ravovu"))) << form->rcMain().KeyBase().toStdString();

    // A fresh start under the plain name must give a key base without the product.
    TearDown();
    ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
    SetUp();
    MakeInitialSet(true);
    Start({});
    EXPECT_FALSE(form->rcMain().KeyBase().contains(QStringLiteral("Ravovu")));
}

TEST_F(FormTest, UnopenableContainerIsShownInABox)
{
    MakeInitialSet(true);
    // A file in the base folder whose bytes are not a container; start-up must report it in one
    // "Plendo" box and carry on.
    ASSERT_TRUE(testsupport::writeFile(BaseFolder() + QStringLiteral("/broken.qcf"), QByteArrayLiteral("not a container")));
    Start({});
    EXPECT_FALSE(EarlyTermination) << "start-up goes on";
    ASSERT_EQ(Captions(), QStringList{"Plendo"});
    ASSERT_EQ(boxes[0].args.size(), 1);
    EXPECT_TRUE(boxes[0].args[0].contains(QStringLiteral("Cannot load"))) << boxes[0].args[0].toStdString();
    EXPECT_TRUE(boxes[0].args[0].contains(QStringLiteral("broken.qcf")));
}

TEST_F(FormTest, ExceptionTextNamesTypeAndMessageWithinLimit)
{
    const std::runtime_error plain("gone");
    // The text is "<type>: <message>", for the standard exception as for the XML error type.
    EXPECT_EQ(TPlendoApplication::ExceptionText(&plain), QStringLiteral("std::runtime_error: gone"));
    const EXMLError xml(QStringLiteral("line 3: ünclosed"));
    EXPECT_EQ(TPlendoApplication::ExceptionText(&xml), QStringLiteral("EXMLError: line 3: ünclosed"));
    const std::runtime_error big(std::string(5000, 'x'));
    // A 5000-character message gives text exactly 1024 long.
    EXPECT_EQ(TPlendoApplication::ExceptionText(&big).size(), 1024);
    // A null exception pointer gives the fixed text.
    EXPECT_EQ(TPlendoApplication::ExceptionText(nullptr), QStringLiteral("Unknown exception"));
}

TEST_F(FormTest, CloseActionWritesTheUserData)
{
    MakeInitialSet(true);
    // The real save runs, so the close must write the user file.
    TfPlendo::Hooks().SaveXML = nullptr;
    Start({});
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    ASSERT_NE(form->UserData(), nullptr);
    // nilMovieXML is set only when the catalogue loaded; without it, the note below would prove
    // nothing.
    ASSERT_NE(form->UserData()->nilMovieXML, nullptr) << "the catalogue is loaded";
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Something of the user's that only the loaded data carries into the file.
    TXMLElement *note = form->UserData()->userNotesXML->NewElement(QStringLiteral("MOVIE"));
    note->SetAttribute(QStringLiteral("Name"), QStringLiteral("m1"));
    note->SetAttribute(QStringLiteral("NOTES"), QStringLiteral("seen today"));
    EXPECT_FALSE(QFileInfo::exists(UserFile()));

    form->Frame().aClose->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 10000));
    ASSERT_TRUE(QFileInfo::exists(UserFile()));
    // The written file must not be readable by group or others.
    EXPECT_EQ(QFileInfo(UserFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    TXML saved;
    saved.XMLFromFile(UserFile());
    TXMLElement *savedRoot = saved.FirstElement(QStringLiteral("PLENDO"));
    ASSERT_NE(savedRoot, nullptr);
    TXMLElement *notes = savedRoot->FirstElement(QStringLiteral("USERNOTES"));
    ASSERT_NE(notes, nullptr);
    // Exactly one note: the one added above, with its text.
    ASSERT_EQ(notes->ElementCount(), 1);
    EXPECT_EQ(notes->GetElement(0)->GetAttribute(QStringLiteral("NOTES")), QStringLiteral("seen today"));
    EXPECT_TRUE(boxes.isEmpty()) << Captions().join(u',').toStdString();
}

TEST_F(FormTest, CancelledSaveInAReadOnlyUserFolderKeepsTheWindowOpen)
{
    MakeInitialSet(true);
    TfPlendo::Hooks().SaveXML = nullptr;
    Start({});
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->SessionRecord().Host.TitleDialog = [](TSessionTitleRequest &) { return true; }; // as if OK
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aSessionRecord")));
    // Starting the recording saved the START straight away, so the file already holds it; the
    // close that fails must not change these bytes.
    const QByteArray started = testsupport::readFile(UserFile());
    EXPECT_NE(started.indexOf("START"), -1) << "the START was saved at once";
    // The "Cannot save file" box is answered Cancel; any other box gets No.
    Answer({{QStringLiteral("Cannot save file"), kResultCancel}});
    {
        // The guard makes the user folder read-only for this block; active shows that it took
        // effect. Leaving the block makes the folder writable again.
        ReadOnlyFolder readOnly(QFileInfo(UserFile()).absolutePath());
        ASSERT_TRUE(readOnly.active);
        form->Frame().aClose->trigger();
        EXPECT_TRUE(form->isVisible()) << "a cancelled save keeps the window";
        EXPECT_TRUE(form->SessionRecord().Recording());
        EXPECT_EQ(form->SessionRecord().SessionRecordXML()->ElementCount(), 1) << "the end mark of the close is dropped: the start mark alone";
        ASSERT_EQ(Captions(), QStringList{"Cannot save file"});
        // The box's argument is the user file's name in the platform's path form.
        EXPECT_EQ(boxes[0].args, QStringList{NativePath(form->Folders().userFilename)}) << "the name goes in as an argument, as the disk has it";
        EXPECT_EQ(testsupport::readFile(UserFile()), started);
    }
    // The folder writable again, the next close saves and ends the session.
    form->Frame().aClose->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 10000));
    EXPECT_NE(testsupport::readFile(UserFile()).indexOf("END"), -1);
    EXPECT_EQ(form->SessionRecord().SessionRecordXML()->ElementCount(), 2);
}

TEST_F(FormTest, DamagedUserFileIsKeptAsBadAndStartGoesOn)
{
    const QByteArray damaged = QByteArrayLiteral("<PLENDO><RECORDING></PLENDO>");
    struct Case {
        const char *what;
        bool folderReadOnly; // the damaged file can then be neither read nor kept aside
    };
    // Each case starts from a fresh fixture.
    for (const Case c : {Case{"kept aside", false}, Case{"read-only folder", true}}) {
        TearDown();
        ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
        SetUp();
        MakeInitialSet(true);
        TfPlendo::Hooks().SaveXML = nullptr;
        ASSERT_TRUE(testsupport::writeFile(UserFile(), damaged));
        // The guard is optional so it exists only in the read-only case, and can be ended after
        // the form is gone.
        std::optional<ReadOnlyFolder> readOnly;
        if (c.folderReadOnly) {
            readOnly.emplace(QFileInfo(UserFile()).absolutePath());
            ASSERT_TRUE(readOnly->active) << c.what;
        }
        Start({});
        ASSERT_FALSE(EarlyTermination) << c.what << ": start-up goes on";
        ASSERT_EQ(Captions(), QStringList{"Damaged data file"}) << c.what;
        EXPECT_EQ(boxes[0].args.value(0), NativePath(form->Folders().userFilename)) << c.what;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->Frame().aClose->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 10000));
        // No further box: the close of a start that met a damaged file asks nothing.
        EXPECT_EQ(Captions(), QStringList{"Damaged data file"}) << c.what << ": the close asks nothing";
        // The form is destroyed while the folder is still read-only, so any write it tries at that
        // time fails.
        form.reset();
        readOnly.reset();
        // In the read-only case, neither the original nor a ".bad" copy may change; otherwise the
        // damaged bytes move to ".bad" and a new file with a PLENDO root is written.
        if (c.folderReadOnly) {
            EXPECT_EQ(testsupport::readFile(UserFile()), damaged) << c.what << ": never written over";
            EXPECT_FALSE(QFileInfo::exists(UserFile() + QStringLiteral(".bad"))) << c.what;
        } else {
            EXPECT_EQ(testsupport::readFile(UserFile() + QStringLiteral(".bad")), damaged) << c.what;
            TXML saved;
            saved.XMLFromFile(UserFile());
            EXPECT_NE(saved.FirstElement(QStringLiteral("PLENDO")), nullptr) << c.what << ": a fresh user file";
        }
    }
}

TEST_F(FormTest, ClosingWhileTheThumbnailWorkerIsBusyIsClean)
{
    MakeInitialSet(true);
    // Pictures large enough that the worker is still at them when the window closes.
    constexpr int kPictures = 200;
    // One 1600x1200 picture is saved and copied, giving 200 files large enough that the thumbnail
    // worker is still busy at the close.
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(BaseFolder() + QStringLiteral("/p0.png")));
    for (int i = 1; i < kPictures; ++i)
        ASSERT_TRUE(QFile::copy(BaseFolder() + QStringLiteral("/p0.png"), BaseFolder() + QStringLiteral("/p%1.png").arg(i)));
    Start({});
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TImageCache *cache = form->Folders().ImageCache();
    ASSERT_NE(cache, nullptr);
    // A waited-for thumbnail at another size shows that the pictures are found before the
    // asynchronous requests start.
    ASSERT_FALSE(cache->GetThumbnail(BaseFolder() + QStringLiteral("/p0.png"), QSize(80, 60)).isNull())
        << "the pictures are found";
    // The vector is sized once and never resized, so the target addresses handed to the cache stay
    // valid.
    std::vector<TPicture> targets(kPictures);
    int delivered = 0;
    // A request shows the loading picture at once; only a made thumbnail counts.
    const QImage loading = cache->LoadingImage();
    for (int i = 0; i < kPictures; ++i) {
        // A request first shows the loading picture; only a change to some other picture counts as
        // delivered.
        targets[size_t(i)].OnChange = [&delivered, &targets, &loading, i] {
            if (!targets[size_t(i)].Empty() && targets[size_t(i)].Graphic() != loading)
                ++delivered;
        };
        cache->GetThumbnailNoWait(BaseFolder() + QStringLiteral("/p%1.png").arg(i), QSize(160, 120),
                                  &targets[size_t(i)], false);
    }
    // Waiting for one delivery shows that the worker has started before the close begins.
    ASSERT_TRUE(WaitUntil([&] { return delivered > 0; }, 30000));
    // The close's save, before the workers are stopped, sees the worker still busy.
    int pendingAtStop = -1;
    // The recorder SetUp installed is kept and called from the new hook; the new hook only reads
    // the cache's pending count at the moment the close saves.
    const auto save = TfPlendo::Hooks().SaveXML;
    TfPlendo::Hooks().SaveXML = [&](TfPlendo &f, bool prompt) {
        pendingAtStop = cache->PendingActions();
        return save ? save(f, prompt) : true;
    };
    form->Frame().aClose->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 10000));
    EXPECT_GT(pendingAtStop, 0) << "the worker is busy when the close stops it";
    // After the close, the cache has no worker left.
    EXPECT_EQ(cache->Worker(), nullptr) << "the worker was stopped and joined by the close";
    // The count at the close is kept; destroying the form must not raise it.
    const int atClose = delivered;
    form.reset();
    EXPECT_EQ(delivered, atClose) << "nothing arrives after the close";
    // Fewer than all 200 delivered shows that the close cut the worker's queue short.
    EXPECT_LT(delivered, kPictures);
}

} // namespace
