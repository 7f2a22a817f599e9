// The main form's start-up and shutdown in this process: the preflight check, the ways start-up
// ends early, the creation steps' order in the log, closing and what it saves.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "AboutBox.h"
#include "DataFolders.h"
#include "DataTestSupport.h"
#include "DialogMessage.h"
#include "PlendoApplication.h"
#include "PlendoMain.h"
#include "RegConfig.h"
#include "SessionRecord.h"
#include "TestSupport.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

struct Box {
    QString text;
    QString caption;
    QStringList args;
};

class FormTest : public datatest::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        boxes.clear();
        saves.clear();
        saveResult = true;
        EarlyTermination = false;
        StartingUp = false;
        SetDialogMessage([this](const QString &text, const QString &caption, int, const QStringList &args) {
            // The usage question of a first start is answered and left out of the boxes here.
            if (caption == QStringLiteral("Plendo Usage Information"))
                return dmResultNo;
            boxes.append({text, caption, args});
            return dmResultNo;
        });
        TfPlendo::Hooks() = {};
        TfPlendo::Hooks().SaveXML = [this](TfPlendo &, bool prompt) {
            saves.append(prompt);
            return saveResult;
        };
    }
    void TearDown() override
    {
        form.reset();
        TfPlendo::Hooks() = {};
        SetDialogMessage({});
        EarlyTermination = false;
        StartingUp = false;
        TempHome::TearDown();
    }

    QString Major() const { return ProgramVersionText(QStringLiteral("1"), true); }
    QString PublicData() const { return root + QStringLiteral("/data/plendo/common/PlendoV") + Major(); }
    QString BaseFolder() const { return PublicData() + QStringLiteral("/Run"); }

    // The initial content set: complete (its one file in place) or not (the file missing).
    void MakeInitialSet(bool complete)
    {
        const QString content = BaseFolder() + QStringLiteral("/Plendo.zav");
        const QString spec = QStringLiteral("<INSTALL><FILE URL=\"x/Plendo.zav\" DESTINATION=\"%1\" FILESIZE=\"%2\"/></INSTALL>")
                                 .arg(content)
                                 .arg(kBase.size());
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
        StartAs(name, QStringList{QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG")} + args);
        if (args.contains(QStringLiteral("--Logging")))
            StartLog();
        form = std::make_unique<TfPlendo>();
    }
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
        int from = 0;
        for (const QString &t : texts) {
            const int at = log.indexOf(t, from);
            if (at < 0)
                return false;
            from = at + int(t.size());
        }
        return true;
    }

    const QByteArray kBase = QByteArrayLiteral("<CATALOGUE/>");
    std::unique_ptr<TfPlendo> form;
    QList<Box> boxes;
    QList<bool> saves;
    bool saveResult = true;
};

TEST_F(FormTest, CompleteInitialSetStartsShowsAndClosesInOrder)
{
    MakeInitialSet(true);
    Start({QStringLiteral("--Logging")});
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_TRUE(StartingUp);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(form->showComplete);
    EXPECT_FALSE(StartingUp);
    EXPECT_TRUE(boxes.isEmpty()) << Captions().join(u',').toStdString();
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/mainform_shown.png"));

    form->Frame().aClose->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    EXPECT_EQ(saves, QList<bool>{true}) << "the close action saves, asking the user";
    form.reset();
    const QString log = LogText();
    EXPECT_TRUE(InOrder(log, {"CheckPreflight", "Completed Preflight check:True", "Loading XML:", "Options in effect:",
                              "Options end.", "CloseQuery", "XML:Save", "XML:Saved", "FormClose - start",
                              "TerminateAndWait: thumbnail worker", "FormClose - end", "Free MainXML", "FormDestroy - end"}))
        << log.toStdString();
    for (const char *line : {"Screen: ", "Disk: ", "RAM: ", "Seam: ProcessProductOptions", "Seam: SetCurrentSequenceAndMovieFromName"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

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
    };
    const QList<Case> cases = {
        {"help", {"-H"}, true, true, true, "Usage"},
        {"no initial set", {}, false, false, false, "Download problem"},
        {"incomplete initial set", {}, true, false, false, "Download problem"},
        {"--PREFLIGHT, incomplete set", {"--PREFLIGHT"}, true, false, false, "Download problem"},
        {"no catalogue", {"--NOPREFLIGHT"}, false, false, false, "Base file missing."},
    };
    for (const Case &c : cases) {
        TearDown();
        ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
        SetUp();
        if (c.initialSet)
            MakeInitialSet(c.completeSet);
        if (c.base)
            MakeBase();
        Start(c.args);
        EXPECT_TRUE(EarlyTermination) << c.what;
        EXPECT_EQ(Captions(), QStringList{c.caption}) << c.what;
        form->close();
        EXPECT_TRUE(saves.isEmpty()) << c.what << ": nothing is saved";
    }
    // The missing base file is named as an argument, never inside the text.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{form->Folders().baseFilename});
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("%1")));
}

TEST_F(FormTest, AlwaysRunPreflightStartsOnACompleteSet)
{
    MakeInitialSet(true);
    Start({QStringLiteral("--PREFLIGHT"), QStringLiteral("--Logging")});
    EXPECT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral("Completed Preflight check:True")));
}

TEST_F(FormTest, AdminRestartsWithoutTheSwitchAndEndsStartUp)
{
    MakeInitialSet(true);
    // The "program" records the argument vector it is started with.
    const QString argsFile = root + QStringLiteral("/restart-args");
    StartAs(QStringLiteral("Plendo"));
    ASSERT_TRUE(testsupport::writeFile(program, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp' && mv '%1.tmp' '%1'\n")
                                                    .arg(argsFile)
                                                    .toUtf8()));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Start({QStringLiteral("--Admin"), QStringLiteral("-S"), QStringLiteral("Walk on")});
    EXPECT_TRUE(EarlyTermination);
    EXPECT_TRUE(boxes.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argsFile), 20000);
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(argsFile)).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"--SuppressSplashScreen", "--NOFFMPEG", "-S", "Walk on", "--Restart"}));

    // Another letter case is not the switch.
    TearDown();
    ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
    SetUp();
    MakeInitialSet(true);
    bool restarted = false;
    TfPlendo::Hooks().RestartProgram = [&](const QString &, bool, const QStringList &) { return restarted = true; };
    Start({QStringLiteral("--admin")});
    EXPECT_FALSE(EarlyTermination);
    EXPECT_FALSE(restarted);
}

TEST_F(FormTest, ExceptionDuringCreationEndsStartUpWithoutSaving)
{
    MakeInitialSet(true);
    TfPlendo::Hooks().Seam = [](const QString &name) {
        if (name == QStringLiteral("ProcessProductOptions"))
            throw std::runtime_error("product file damaged");
    };
    Start({});
    EXPECT_TRUE(EarlyTermination);
    EXPECT_TRUE(form->CreationFailed());
    ASSERT_EQ(Captions(), QStringList{"Plendo unexpected error"});
    ASSERT_EQ(boxes[0].args.size(), 1);
    EXPECT_EQ(boxes[0].args[0], QStringLiteral("std::runtime_error: product file damaged"));
    form->show();
    EXPECT_FALSE(form->showComplete) << "a half-made form does not run its showing steps";
    form->close();
    form.reset();
    EXPECT_TRUE(saves.isEmpty());
}

TEST_F(FormTest, CancelledSaveKeepsTheWindowAndTheSession)
{
    MakeInitialSet(true);
    Start({});
    ASSERT_FALSE(EarlyTermination);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->SessionRecord().StartRecording();
    saveResult = false;
    form->Frame().aClose->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->SessionRecord().Recording());
    EXPECT_EQ(form->SessionRecord().SessionRecordXML->ElementCount(), 0) << "the end mark of the close is dropped";

    // The system's close (SIGTERM) saves without asking.
    saveResult = true;
    form->CloseWithoutPrompt();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(saves, (QList<bool>{true, false}));
    EXPECT_EQ(form->SessionRecord().SessionRecordXML->ElementCount(), 1) << "the session ended with its mark";
}

TEST_F(FormTest, ProductFromTheProgramNameChoosesTheSettingsKey)
{
    MakeInitialSet(true);
    ASSERT_TRUE(testsupport::writeFile(BaseFolder() + QStringLiteral("/Plendo.zav"), kBase));
    Start({}, QStringLiteral("Plendo-Ravovu"));
    ASSERT_FALSE(EarlyTermination) << Captions().join(u',').toStdString();
    EXPECT_EQ(form->Folders().CurrentProduct, QStringLiteral("Ravovu"));
    EXPECT_TRUE(form->rcMain().KeyBase().endsWith(QStringLiteral("\\Ravovu"))) << form->rcMain().KeyBase().toStdString();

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
    EXPECT_EQ(TPlendoApplication::ExceptionText(&plain), QStringLiteral("std::runtime_error: gone"));
    const EXMLError xml(QStringLiteral("line 3: ünclosed"));
    EXPECT_EQ(TPlendoApplication::ExceptionText(&xml), QStringLiteral("EXMLError: line 3: ünclosed"));
    const std::runtime_error big(std::string(5000, 'x'));
    EXPECT_EQ(TPlendoApplication::ExceptionText(&big).size(), 1024);
    EXPECT_EQ(TPlendoApplication::ExceptionText(nullptr), QStringLiteral("Unknown exception"));
}

} // namespace
