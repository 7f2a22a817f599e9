// Installing downloaded updates with a stand-in updater that records its argument vector: the
// switches, the updater brought by an update, the copies checked again before they are handed
// over, and the starts that must not happen.
#include <chrono>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Params.h"
#include "ReadOnlyFolder.h"
#include "SystemHelpers.h"
#include "TestSupport.h"
#include "Update.h"
#include "UpdateSpec.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

class UpdateInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath("updates");
        bin = tmp.filePath("bin");
        app = tmp.filePath("app");
        for (const QString &d : {folder, bin, app})
            QDir().mkpath(d);
        // Cleared before every test so that a value in the environment the suite runs in cannot
        // reach the code under test.
        env.Unset("PLENDO_TEST_UPDATER");
        // Started through a product alias link: the updater keeps its own name beside it.
        InitParamListFrom({bin + "/Plendo-Ravovu", QStringLiteral("a\"b -z"), QStringLiteral("--x")}, bin + "/Plendo-Ravovu");
        // Restart arguments outlive a TUpdate, so they are emptied here and again in TearDown;
        // otherwise an argument added by one test would appear in the next test's vector.
        ClearRestartArgs();
        Recorder(bin + "/PlendoUpdate", "installed");
        u = std::make_unique<TUpdate>();
        u->fDownloadFolder = folder;
        // Takes the place of each message box: it records the caption, and the text joined with
        // the box's arguments by '|'. Only a call whose buttons value is 4 gets the case's answer;
        // every other call gets 1.
        u->fMessage = [this](const QString &text, const QString &caption, int buttons, QWidget *, const QStringList &args) {
            boxes.append(caption);
            boxTexts.append(text + u'|' + args.join(u'|'));
            return buttons == 4 ? answer : 1;
        };
    }
    void TearDown() override
    {
        u.reset();
        ClearRestartArgs();
    }

    // A stand-in updater: writes its own path and arguments, each ended by a NUL, to <name>.argv.
    QByteArray Recorder(const QString &path, const QString &name)
    {
        const QString out = tmp.filePath(name + ".argv");
        // printf repeats '%s\0' for each argument, so every argument ends in a NUL. The output
        // goes to a .part file and is then moved into place, so Recorded, which waits only for the
        // file to exist, never reads it half written.
        const QByteArray script = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + out.toUtf8() + ".part' && mv '" + out.toUtf8() + ".part' '" +
                                  out.toUtf8() + "'\n";
        EXPECT_TRUE(testsupport::writeFile(path, script));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Returned so that a test can list these exact bytes as a file an update brings.
        return script;
    }
    // What the stand-in named name recorded, once it has run.
    QStringList Recorded(const QString &name) const
    {
        const QString out = tmp.filePath(name + ".argv");
        QDeadlineTimer deadline(std::chrono::minutes(2));
        while (!QFileInfo::exists(out) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QStringList argv = QString::fromUtf8(testsupport::readFile(out)).split(QChar(0));
        // Each argument ends in a NUL, so the split leaves an empty last element, which is
        // dropped. For example, "a\0b\0" splits into a, b and an empty string, and the result is a
        // and b.
        if (!argv.isEmpty() && argv.last().isEmpty())
            argv.removeLast();
        return argv;
    }
    struct TFile {
        QString url, destination;
        QByteArray bytes;
    };
    static QString Md5(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()); }
    // The copy of the FILE at index of the list of that date, where the download run keeps it.
    QString Copy(const QString &date, int index, const TFile &f) const
    {
        // Uses the same naming function as the download run, which takes the list's file name, the
        // entry's index, its URL, size and MD5. The copy therefore lands exactly where the install
        // step looks for it.
        return folder + u'/' + updatespec::LocalFileName("Plendo5" + date + ".upd", index, f.url, f.bytes.size(), Md5(f.bytes));
    }
    // A one-byte file whose destination is relative, so Listed places it below app.
    static TFile First(const QString &date) { return {"https://127.0.0.1/x" + date + ".bin", "x" + date + ".bin", "x"}; }
    // A list with a file to app/x<date>.bin and the files more (destinations below app), each with
    // its copy in place as a download run left it.
    QString Listed(const QString &date, const QString &status, const QList<TFile> &more = {})
    {
        const QString path = folder + "/Plendo5" + date + ".upd";
        // The list always begins with First(date), so index 0 is that file and the files in more
        // start at index 1. This is why the tests look up their own copies with index 1.
        const QList<TFile> files = QList<TFile>{First(date)} + more;
        QString entries;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const TFile &f = files[i];
            // Absolute destinations are kept as they are; relative ones are placed below app.
            entries += QStringLiteral("<FILE URL=\"%1\" DESTINATION=\"%2\" FILESIZE=\"%3\" MD5=\"%4\"/>")
                           .arg(f.url, f.destination.startsWith(u'/') ? f.destination : app + u'/' + f.destination)
                           .arg(f.bytes.size())
                           .arg(Md5(f.bytes));
            EXPECT_TRUE(testsupport::writeFile(Copy(date, int(i), f), f.bytes));
        }
        // The status element follows the FILE entries. An empty status gives a list with no mark:
        // listed but not downloaded.
        EXPECT_TRUE(testsupport::writeFile(path, QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"%1\"><DESCRIPTION>D %1</DESCRIPTION>%2%3</UPDATE>")
                                                     .arg(date, entries, status)
                                                     .toUtf8()));
        return path;
    }
    void Load()
    {
        // Loads the lists from the download folder on the task thread and waits up to 300000 ms
        // for it to finish.
        u->setTask(ttCheckLocalUpdates, false);
        ASSERT_TRUE(u->WaitIdle(300000));
    }

    QTemporaryDir tmp;
    QString folder, bin, app;
    testsupport::EnvScope env;
    std::unique_ptr<TUpdate> u;
    QStringList boxes, boxTexts;
    int answer = 6; // Yes
};

// The mark a download run leaves on a list whose files are all fetched.
const QString kDownloaded = QStringLiteral("<STATUS DOWNLOADED=\"Y\"/>");

TEST_F(UpdateInstall, ArgumentVectorWithRestart)
{
    const QString first = Listed("20250301", kDownloaded);
    const QString second = Listed("20250401", kDownloaded);
    // A list that is already installed; it must not appear as a -u argument.
    Listed("20240101", "<STATUS INSTALLED=\"Y\"/>");
    Load();
    AddRestartArg(QStringLiteral("--Extra"), true);
    // With the second argument true, the vector includes -x and the program. The case table below
    // shows that with false they are left out.
    EXPECT_TRUE(u->InstallUpdates(upAlways, true));
    EXPECT_TRUE(u->fCloseRequested.load());
    EXPECT_EQ(boxes, QStringList{"Updates ready"});
    const QString program = bin + "/Plendo-Ravovu";
    // The updater keeps its own name while -w and -x name the alias link. -p joins the original
    // arguments with spaces and no quoting: a"b -z and --x become a"b -z --x. Each list to install
    // gets its own -u, in date order. Extra restart arguments come before --Restart.
    const QStringList expected{bin + "/PlendoUpdate",
                               "-w", program,
                               "-x", program,
                               "-p", "a\"b -z --x",
                               "-l",
                               "-d", bin,
                               "-n", GetVersionInfoString("ProductName"),
                               "-v", ProgramVersionText("1111"),
                               "-u", first,
                               "-u", second,
                               "--Extra", "--Restart"};
    EXPECT_EQ(Recorded("installed"), expected);
    // Handing the arguments to the updater uses up the extra restart arguments.
    EXPECT_TRUE(RestartArgs().isEmpty());
}

TEST_F(UpdateInstall, PromptsAndNothingToDo)
{
    struct Case {
        const char *what;
        QString status;
        TUpdatePrompt prompt;
        int answer;
        QStringList boxes;
        bool started;
    };
    const std::vector<Case> cases = {
        {"listed, not downloaded, always", QString(), upAlways, 6, {"Updates held back"}, false},
        {"listed, not downloaded, never asked", QString(), upNever, 6, {"Updates held back"}, false},
        {"listed, not downloaded, at close", QString(), upIfUpdates, 6, {}, false},
        {"installed only", "<STATUS INSTALLED=\"Y\"/>", upAlways, 6, {"No updates to do"}, false},
        {"downloaded, answered No", kDownloaded, upIfUpdates, 7, {"Updates ready"}, false},
        {"downloaded, from the dialog: not asked", kDownloaded, upNever, 7, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder and no record, so files from the previous case
        // cannot decide the outcome.
        QFile::remove(tmp.filePath("installed.argv"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        boxes.clear();
        answer = c.answer;
        Listed("20250301", c.status);
        Load();
        // Cleared after Load, so only the messages from InstallUpdates are checked.
        boxTexts.clear();
        EXPECT_EQ(u->InstallUpdates(c.prompt, false), c.started);
        EXPECT_EQ(u->fCloseRequested.load(), c.started);
        EXPECT_EQ(boxes, c.boxes);
        // A list waiting for its download is named, with why, never "no updates".
        if (c.boxes == QStringList{"Updates held back"})
            EXPECT_TRUE(boxTexts.value(0).endsWith("|\"D 20250301\" (20250301): not downloaded yet")) << boxTexts.value(0).toStdString();
        if (c.started) {
            const QStringList argv = Recorded("installed");
            EXPECT_FALSE(argv.contains("-x"));
            EXPECT_EQ(argv.mid(argv.size() - 3), (QStringList{"-u", folder + "/Plendo520250301.upd", "--Restart"}));
        } else {
            // Checked directly, because Recorded would wait two minutes for a file that never
            // comes.
            EXPECT_FALSE(QFileInfo::exists(tmp.filePath("installed.argv")));
        }
    }
}

TEST_F(UpdateInstall, UpdaterBroughtByAnUpdateRunsFromTheDownloadFolder)
{
    // The new updater was downloaded beside the specifications; it is used only while it is
    // exactly the listed file.
    const QString scratch = tmp.filePath("brought.sh");
    const QByteArray script = Recorder(scratch, "brought");
    // The destination is the installed updater's own path, which is what marks this file as the
    // updater that comes with the update.
    const TFile entry{"https://127.0.0.1/PlendoUpdate", bin + "/PlendoUpdate", script};
    const QString spec = Listed("20250301", kDownloaded, {entry});
    const QString copy = Copy("20250301", 1, entry);
    // Execute is taken off the copy; after the install the copy must be executable by its owner
    // only.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    Load();
    EXPECT_TRUE(u->InstallUpdates(upNever, false));
    const QStringList argv = Recorded("brought");
    ASSERT_FALSE(argv.isEmpty());
    // $0 shows that the copy in the download folder was started, not the installed updater.
    EXPECT_EQ(argv.first(), copy);
    EXPECT_EQ(argv.mid(argv.size() - 3), (QStringList{"-u", spec, "--Restart"}));
    const QFile::Permissions mode = QFileInfo(copy).permissions();
    EXPECT_TRUE(mode.testFlag(QFile::ExeOwner));
    EXPECT_EQ(int(mode & 0x00FF), 0); // nothing for group and others
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("installed.argv")));

    // Changed after its download: neither it nor the installed one runs; it is to be fetched again.
    QFile::remove(tmp.filePath("brought.argv"));
    // Replaces the final newline with '#': same size, different bytes, so the MD5 no longer
    // matches.
    ASSERT_TRUE(testsupport::writeFile(copy, script.left(script.size() - 1) + "#"));
    boxes.clear();
    EXPECT_FALSE(u->InstallUpdates(upNever, false));
    EXPECT_EQ(boxes, QStringList{"Updates held back"});
    EXPECT_FALSE(u->fCloseRequested.load());
    // The changed copy is deleted so that the next download run fetches it again.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("brought.argv")));
}

// A downloaded list whose copy is no longer exactly the listed file is not handed over, nor is any
// other list while it waits: it is written back as not downloaded and its copy goes, to be
// fetched again; the list beside it keeps its copy and its mark.
TEST_F(UpdateInstall, CopiesThatNoLongerVerifyAreNotHandedOver)
{
    const TFile file{"https://127.0.0.1/Info/index.bin", "Info/index.bin", QByteArray(2800, 'i')};
    struct Case {
        const char *what;
        std::function<void(const QString &copy)> spoil;
    };
    const std::vector<Case> cases = {
        {"missing", [](const QString &copy) { QFile::remove(copy); }},
        {"other bytes of its size", [&](const QString &copy) { ASSERT_TRUE(testsupport::writeFile(copy, QByteArray(2800, 'h'))); }},
        {"shorter", [&](const QString &copy) { ASSERT_TRUE(testsupport::writeFile(copy, QByteArray(380, 'i'))); }},
        {"a link to the listed bytes",
         [&](const QString &copy) {
             // The bytes at the link's target are still the listed ones, yet the copy is a
             // symbolic link and must be refused.
             ASSERT_TRUE(QFile::rename(copy, tmp.filePath("elsewhere.bin")));
             ASSERT_TRUE(QFile::link(tmp.filePath("elsewhere.bin"), copy));
         }},
        {"a second name of the listed bytes (a hard link)",
         [&](const QString &copy) {
             // QFile::rename does not overwrite an existing file, and the previous case left
             // elsewhere.bin outside the download folder.
             QFile::remove(tmp.filePath("elsewhere.bin"));
             ASSERT_TRUE(QFile::rename(copy, tmp.filePath("elsewhere.bin")));
             // After the hard link, the copy has a second name elsewhere, so its content could be
             // changed without touching the copy's path.
             ASSERT_EQ(::link(QFile::encodeName(tmp.filePath("elsewhere.bin")).constData(), QFile::encodeName(copy).constData()), 0);
         }},
        {"only under the URL's own name, as earlier runs kept it", [&](const QString &copy) { ASSERT_TRUE(QFile::rename(copy, folder + "/index.bin")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::remove(tmp.filePath("installed.argv"));
        boxes.clear();
        const QString spoilt = Listed("20250301", kDownloaded, {file});
        const QString kept = Listed("20250401", kDownloaded, {{"https://127.0.0.1/Help/index.bin", "Help/index.bin", QByteArray(380, 'h')}});
        const QString copy = Copy("20250301", 1, file);
        c.spoil(copy);
        Load();
        // Both lists count as downloaded after loading, so any problem with a copy has to be found
        // when installing.
        ASSERT_EQ(u->auDownloadedCount, 2);
        boxTexts.clear();
        EXPECT_FALSE(u->InstallUpdates(upAlways, false));
        EXPECT_EQ(boxes, QStringList{"Updates held back"});
        EXPECT_TRUE(boxTexts.value(0).contains("|\"D 20250301\" (20250301): a downloaded file of it no longer matches its list"))
            << boxTexts.value(0).toStdString();
        EXPECT_FALSE(u->fCloseRequested.load());
        // Only the spoilt list loses its mark; the count drops from 2 to 1.
        EXPECT_EQ(u->auDownloadedCount, 1);
        EXPECT_FALSE(testsupport::readFile(spoilt).contains("DOWNLOADED"));
        EXPECT_TRUE(testsupport::readFile(kept).contains("DOWNLOADED=\"Y\""));
        // exists() follows a symbolic link, so isSymLink also catches a link that is left behind.
        EXPECT_FALSE(QFileInfo(copy).exists() || QFileInfo(copy).isSymLink());
        // The list's other copy, at index 0, stays; only the copy that failed the check is
        // removed.
        EXPECT_TRUE(QFileInfo::exists(Copy("20250301", 0, First("20250301"))));
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath("installed.argv")));
        // Read again from the disk, as the next start does.
        u = std::make_unique<TUpdate>();
        u->fDownloadFolder = folder;
        u->fMessage = [this](const QString &text, const QString &caption, int, QWidget *, const QStringList &args) {
            boxes.append(caption);
            boxTexts.append(text + u'|' + args.join(u'|'));
            return 1;
        };
        Load();
        EXPECT_EQ(u->auDownloadedCount, 1);
    }
}

TEST_F(UpdateInstall, StartsThatDoNotHappen)
{
    // A destination only an administrator may change: refused, reported as the failed start.
    const QString locked = tmp.filePath("locked");
    QDir().mkpath(locked);
    // The destination's folder sub does not exist yet under locked, so installing would have to
    // create it inside the read-only folder.
    Listed("20250301", kDownloaded, {{"https://127.0.0.1/y.bin", locked + "/sub/y.bin", "y"}});
    Load();
    {
        // The folder stays read-only only within this scope, and the install is attempted inside
        // it.
        ReadOnlyFolder readOnly(locked);
        ASSERT_TRUE(readOnly.active);
        EXPECT_FALSE(u->InstallUpdates(upAlways, false));
    }
    EXPECT_EQ(boxes, QStringList{"Cannot run update program"});
    ASSERT_EQ(boxTexts.size(), 1);
    // Only the first 30 characters of the refusal text are compared.
    EXPECT_TRUE(boxTexts[0].startsWith(TUpdate::kRefusedStartText.left(30)));

    // An updater that is not there: the failed start's message.
    QFile::remove(bin + "/PlendoUpdate");
    // A fresh folder removes the locked list, so only the new list is offered.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Listed("20250401", kDownloaded);
    Load();
    boxes.clear();
    boxTexts.clear();
    EXPECT_FALSE(u->InstallUpdates(upNever, false));
    EXPECT_EQ(boxes, QStringList{"Cannot run update program"});
    ASSERT_EQ(boxTexts.size(), 1);
    EXPECT_TRUE(boxTexts[0].startsWith("Unable to run the update program"));
    // The placeholders reach the message hook unfilled; their values come as the box's arguments,
    // with the product name first.
    EXPECT_TRUE(boxTexts[0].contains("%1 support on\r\n%2.|" + GetVersionInfoString("ProductName") + "|")) << boxTexts[0].toStdString();
    EXPECT_FALSE(u->fCloseRequested.load());
}

} // namespace
