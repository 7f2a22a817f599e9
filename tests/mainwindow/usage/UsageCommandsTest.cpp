// The main window's counting hooks and usage-data commands: a message box counts under its title
// only, controls count by their kind, the service's reply is kept with CR LF line breaks, Clear
// empties what the viewer lists, and the options page's buttons run the commands.
#include <gtest/gtest.h>

#include <map>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QGroupBox>
#include <QRadioButton>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "CollectStats.h"
#include "DataFolders.h"
#include "FakeService.h"
#include "GenericFileSystem.h"
#include "MainActions.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "UsageCollector.h"
#include "UsageData.h"
#include "UsageStats.h"

namespace {

using Counted = std::map<QString, int>;

class UsageCommands : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // The Seam hook records the names of the form's code paths as they are reached, so a test
        // can show that a given path was not taken.
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams << name; };
        WriteCompleteContent();
        // The program is started before the form is made; the flags keep the splash screen and
        // FFMPEG out of the start.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        // The form's collector must be a TQuilCollectStats; tracking is turned on so that events
        // are counted at all.
        collector = dynamic_cast<TQuilCollectStats *>(form->bcsMain());
        ASSERT_TRUE(collector);
        collector->SetTracking(true);
    }
    Counted Counts() const
    {
        Counted counts;
        for (const TStat &s : collector->Stats())
            counts[collector->StringFromTag(s.tag)] = s.value;
        return counts;
    }
    TQuilOptionsDlg &od() const { return form->odMain(); }

    TQuilCollectStats *collector = nullptr;
    QStringList seams;
    testsupport::EnvScope env;
};

TEST_F(UsageCommands, AMessageBoxCountsItsTitleOnly)
{
    ASSERT_TRUE(MessageBoxHook) << "installed while the form is made";
    // The text, with its file path, must leave no trace in the counts; only the title, after
    // "MessageBox:", is counted.
    MessageBoxHook(QStringLiteral("Damaged data file"), QStringLiteral("The data file /home/ann/Ann Smith.dad cannot be read."));
    EXPECT_EQ(Counts(), (Counted{{"MessageBox:Damaged data file", 1}}));
    EXPECT_FALSE(seams.contains(QStringLiteral("TrackMessageBox")));
    // Destroying the form must also remove the hook it put in place.
    form.reset();
    EXPECT_FALSE(MessageBoxHook) << "the form takes its hook along";
}

TEST_F(UsageCommands, ControlsCountByTheirKind)
{
    QWidget owner;
    auto *box = new QCheckBox(&owner);
    box->setObjectName(QStringLiteral("cbAutoTitle"));
    box->setChecked(true);
    auto *group = new QGroupBox(&owner);
    group->setObjectName(QStringLiteral("rgInstallUpdates"));
    // The "radioGroup" property marks the group box, so it is counted by its checked button's
    // text.
    group->setProperty("radioGroup", true);
    new QRadioButton(QStringLiteral("Never"), group);
    (new QRadioButton(QStringLiteral("Download"), group))->setChecked(true);
    auto *tile = new QWidget(&owner);
    tile->setObjectName(QStringLiteral("pTile_12"));
    auto *ud = new QWidget(&owner);
    ud->setObjectName(QStringLiteral("udRepeat"));
    QObject notAControl;
    notAControl.setObjectName(QStringLiteral("notAControl"));

    form->TrackControlEvent(box);
    form->TrackControlEvent(group);
    // The click counts the group once more, which is why "rgInstallUpdates:Download" reaches 2.
    form->rgInstallUpdatesClick(group);
    // "pTile_12" is counted as "pTile_", without its number.
    form->TrackControlEvent(tile);
    // A plain QObject and a null pointer add no counts.
    form->TrackControlEvent(&notAControl);
    form->TrackControlEvent(nullptr);
    // btPrev on an up-down control is counted as "Down".
    form->TrackUpDownEvent(ud, TUDBtnType::btPrev);
    EXPECT_EQ(Counts(), (Counted{{"cbAutoTitle:on", 1}, {"rgInstallUpdates:Download", 2}, {"pTile_", 1}, {"udRepeat:Down", 1}}));
}

TEST_F(UsageCommands, TheReplyIsKeptWithCrLfAndUnchanged)
{
    // A lone CR becomes CR LF, CR LF and a lone LF stay as they are, and an empty reply stays
    // empty.
    const std::pair<const char *, const char *> lines[] = {
        {"a\rb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"a\nb", "a\nb"}, {"OK\r", "OK\r\n"}, {"", ""}};
    for (const auto &[reply, kept] : lines)
        EXPECT_EQ(ReplyLines(QString::fromLatin1(reply)), QString::fromLatin1(kept)) << reply;

    // A finished upload with status 200 and reply "a\rb" is fed in; ReceiveHTTPUpdateResponse
    // copies the reply into the hidden option.
    collector->UploadDone(collector->TakeSnapshot(), false, 200, QStringLiteral("a\rb"));
    form->ReceiveHTTPUpdateResponse();
    EXPECT_EQ(od().GetStringValue(QStringLiteral("HiddenResponse")), QStringLiteral("a\r\nb"));
    EXPECT_FALSE(od().getValueChanged(QStringLiteral("HiddenResponse"))) << "nothing to save";
}

TEST_F(UsageCommands, TheHiddenPageButtonsRunTheCommands)
{
    QStringList ran;
    // Binding the action lets the test see the command run through the action list.
    form->Actions().Bind(QStringLiteral("aViewUsageData"), [&](QObject *) { ran << QStringLiteral("aViewUsageData"); });
    collector->TrackString(QStringLiteral("Search"), false);
    od().SetStringValue(QStringLiteral("HiddenResponse"), QStringLiteral("OK"));
    auto *dialog = new QWidget(form.get());

    od().Callback(QStringLiteral("ViewUsageData"), dialog);
    EXPECT_EQ(ran, QStringList{QStringLiteral("aViewUsageData")});

    // Clear: nothing left for the viewer, the reply gone and not marked for saving.
    od().Callback(QStringLiteral("ClearUsageData"), dialog);
    // After Clear, neither the collector's stats nor the rows the viewer builds from its XML hold
    // anything.
    EXPECT_TRUE(collector->Stats().empty());
    EXPECT_TRUE(UsageRows(*collector->asXML(), *collector).empty());
    EXPECT_EQ(od().GetStringValue(QStringLiteral("HiddenResponse")), QString());
    EXPECT_FALSE(od().getValueChanged(QStringLiteral("HiddenResponse")));

    // Send: with no service set the upload fails at once and says so.
    od().Callback(QStringLiteral("SendUsageData"), dialog);
    EXPECT_TRUE(collector->ReplyWanted());
    ASSERT_TRUE(WaitUntil([&] { return !collector->Uploading(); }, 60000));
    // With no service set, the upload ends with HTTPResult=0.
    EXPECT_EQ(collector->Status(), QStringLiteral("HTTPResult=0"));
    // The buttons run the commands without going through these three seam paths.
    for (const char *seam : {"aViewUsageDataExecute", "aClearUsageDataExecute", "aSendUsageDataExecute"})
        EXPECT_FALSE(seams.contains(QString::fromLatin1(seam))) << seam;
}

TEST_F(UsageCommands, ClosingDuringAStalledUploadKeepsTheCounts)
{
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    // The stats route takes the upload and never answers it.
    service.SetRoutes(QJsonArray{QJsonObject{{"path", "/stats/"}, {"kind", "stall"}}});
    env.Set("PLENDO_TEST_CA_FILE", service.CaFile());
    collector->SetURL(service.Url(QStringLiteral("/stats/")));
    // The upload needs a check value as well as an address before Update starts it.
    collector->SetCheckValue(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    collector->TrackString(QStringLiteral("Search"), false);
    collector->TrackString(QStringLiteral("Search"), false);
    form->show();
    ASSERT_TRUE(collector->Update());
    ASSERT_TRUE(WaitUntil([&] { return service.LogText().contains(QStringLiteral("stall")); }, 60000)) << service.LogText().toStdString();
    // The stats file's path is read while the form still exists, because the form is destroyed
    // below.
    const QString stats = ResolveDiskPath(form->Folders().statsFilename);
    form->close();
    form.reset();
    TQuilCollectStats read;
    // Loading the file after the close still shows Search at 2, so the upload in flight did not
    // lose the counts.
    ASSERT_TRUE(LoadStatsFile(stats, read).loaded);
    EXPECT_EQ(read.Value(read.TagFromString(QStringLiteral("Search"))), 2);
}

} // namespace
