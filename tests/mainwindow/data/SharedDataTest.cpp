// The shared information file between workstations, the notes overlay and the catalogue look-ups.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include "GeneralLog.h"
#include "UserDataFixture.h"

using namespace datatest;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QString kLoseOwn = "If you do not save now, you will lose your own changes.";
const QString kNoChanges = "If you do not save now, the changes made by the other Plendo session will be preserved.\r\n"
                           "You have not made any changes in this session.";

class SharedTest : public UserDataTest {
protected:
    void SetUp() override
    {
        UserDataTest::SetUp();
        shared = root + "/shared";
        ASSERT_TRUE(QDir().mkpath(shared));
        sharedDisk = shared + "/Plendo.dad";
        for (const char *option : {"SharedDAD", "SharedPresentation", "SharedReportConfig", "SharedNotes"})
            host.options[option] = true;
        host.options["SharedDADFile"] = QString(shared).replace('/', '\\');
    }
    void TearDown() override
    {
        other.reset();
        otherFolders.reset();
        UserDataTest::TearDown();
    }
    // A second workstation: the same catalogue and shared folder, its own user folder.
    TUserData &LoadOther()
    {
        other.reset();
        otherFolders = std::make_unique<TDataFolders>();
        otherFolders->SetDefaults();
        otherFolders->basePath = content + "\\";
        otherFolders->CheckFilenames(true);
        otherFolders->userFilename = root + "/other\\Plendo.dad";
        EXPECT_TRUE(QDir().mkpath(root + "/other"));
        other = std::make_unique<TUserData>(*otherFolders, host);
        other->Now = [this] { return now; };
        EXPECT_EQ(other->LoadXML(), taSuccess);
        return *other;
    }
    static void SetNote(TUserData &d, const QString &movie, const QString &name)
    {
        TXMLElement *m = Find(d.MoviesXML, movie);
        TUserData::XMLFromParallel(d.userNotesXML, m, true, 0)->SetAttribute("DISPLAYNAME", name);
    }
    static QString Note(TUserData &d, const QString &movie) { return d.DisplayNameFromXML(Find(d.MoviesXML, movie)); }
    QString SharedRevision() const
    {
        auto doc = ReadDoc(sharedDisk);
        return doc->FirstElement("PLENDO") ? doc->FirstElement("PLENDO")->GetAttribute("REVISION") : "<none>";
    }
    QString SharedNote(const QString &movie) const
    {
        auto doc = ReadDoc(sharedDisk);
        const TXMLElement *root = doc->FirstElement("PLENDO");
        TXMLElement *notes = root ? const_cast<TXMLElement *>(root)->FirstElement("USERNOTES") : nullptr;
        const TXMLElement *e = notes ? Find(notes, movie) : nullptr;
        return e ? e->GetAttribute("DISPLAYNAME") : "<none>";
    }

    QString shared;
    QString sharedDisk;
    std::unique_ptr<TDataFolders> otherFolders;
    std::unique_ptr<TUserData> other;
};

} // namespace

// A loads revision 4; B saves 5; A's unprompted save leaves 5 alone; A's prompted save asks with
// "lose your own changes", and Yes writes 6.
// The shared file takes a hidden picture's reference, never its bytes (a presentation brought in
// whose pictures could not be written out still carries them), in every shared section and at any
// depth; the other pictures' bytes and the user's own data stay as they are.
TEST_F(SharedTest, HiddenPicturesBytesStayOutOfTheSharedFile)
{
    TUserData &d = Load();
    host.hidden = [](const TXMLElement *picture) { return picture->GetAttribute(QStringLiteral("Hidden")) == QStringLiteral("Y"); };
    TXML user;
    user.XMLFromString(QStringLiteral("<PLENDO><SEQUENCES><SEQUENCE Name=\"s\">"
                                      "<Image FILENAME=\"xray.png\" Hidden=\"Y\">SECRETBYTES</Image>"
                                      "<Image FILENAME=\"plain.png\">PLAINBYTES</Image></SEQUENCE></SEQUENCES>"
                                      "<USERNOTES><FOLDER><Image FILENAME=\"deep.png\" Hidden=\"Y\">DEEPBYTES</Image></FOLDER></USERNOTES>"
                                      "<ALBUMS><Image FILENAME=\"own.png\">OWNBYTES</Image></ALBUMS></PLENDO>"));
    const std::unique_ptr<TXML> shared = d.BuildSharedXML(user.FirstElement(QStringLiteral("PLENDO")));
    const QString text = shared->XMLAsString();
    for (const char *gone : {"SECRETBYTES", "DEEPBYTES", "OWNBYTES"})
        EXPECT_FALSE(text.contains(QLatin1String(gone))) << gone << "\n" << text.toStdString();
    for (const char *kept : {"xray.png", "deep.png", "PLAINBYTES"})
        EXPECT_TRUE(text.contains(QLatin1String(kept))) << kept << "\n" << text.toStdString();
    EXPECT_TRUE(user.XMLAsString().contains(QStringLiteral("SECRETBYTES"))) << "the user's own data keeps the bytes";
}

TEST_F(SharedTest, TwoWorkstations)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"><USERNOTES><MOVIE Name=\"m1\" DISPLAYNAME=\"shared\"/>"
                                      "</USERNOTES><SESSIONCONFIG Mode=\"shared\"/></PLENDO>"));
    StartLogging();
    TUserData &a = Load();
    EXPECT_EQ(a.sharedDADRevision, 4);
    EXPECT_EQ(Note(a, "m1"), "shared");
    EXPECT_EQ(a.SessionConfigXML->GetAttribute("Mode"), "shared") << "the shared section replaced the user's";
    EXPECT_TRUE(LogText().contains("\r\nLoading Shared file: " + QString(shared).replace('/', '\\') + "\\Plendo.dad\r\n"));

    TUserData &b = LoadOther();
    SetNote(b, "m2", "from B");
    ASSERT_TRUE(b.SaveXML(true));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(SharedRevision(), "5");
    EXPECT_EQ(b.sharedDADRevision, 5);

    SetNote(a, "m1", "from A");
    EXPECT_TRUE(a.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(SharedRevision(), "5");
    EXPECT_EQ(SharedNote("m2"), "from B");
    EXPECT_TRUE(a.SharedWritePending());
    EXPECT_TRUE(LogText().contains("has revision 5, newer than 4 read here"));
    // The user file holds A's change already.
    EXPECT_NE(readFile(userDisk).indexOf("from A"), -1);

    answers = {kResultYes};
    // While the box is open the event loop may change the notes; the user file, written again
    // after the answer, holds what the save began with.
    onBox = [&] { a.userNotesXML->DeleteElements(); };
    EXPECT_TRUE(a.SaveXML(true));
    onBox = nullptr;
    EXPECT_NE(readFile(userDisk).indexOf("from A"), -1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Shared Information File has been changed");
    EXPECT_EQ(boxes[0].text, "The shared information file has been changed by either Plendo running on\r\n"
                             "another computer or another user on this computer.\r\n\r\n"
                             "If you save now, you will overwrite all changes made by the other Plendo session.\r\n"
                             "%1\r\n\r\n"
                             "Do you want to save the file and lose the changes made by the other Plendo session?");
    EXPECT_EQ(boxes[0].args, QStringList{kLoseOwn});
    EXPECT_EQ(boxes[0].buttons, 3);
    EXPECT_EQ(SharedRevision(), "6");
    EXPECT_EQ(SharedNote("m1"), "from A");
    EXPECT_EQ(SharedNote("m2"), "<none>");
    EXPECT_EQ(a.sharedDADRevision, 6);
    EXPECT_FALSE(a.SharedWritePending());
}

// B, behind by one revision and without changes of its own: the box says so; No keeps the shared
// file and the save counts; Cancel does not count; with a debug level above 1 the difference is added.
TEST_F(SharedTest, ConflictAnswersAndTheDifference)
{
    // B's user file on disk holds what the shared file holds: B has nothing of its own to lose.
    const QByteArray sections = "<SESSIONCONFIG Mode=\"1\"/><USERNOTES/>";
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\">" + sections + "</PLENDO>"));
    ASSERT_TRUE(writeFile(root + "/other/Plendo.dad", "<PLENDO>" + sections + "</PLENDO>"));
    TUserData &b = LoadOther();
    TUserData &a = Load();
    SetNote(a, "m1", "from A");
    ASSERT_TRUE(a.SaveXML(true));
    ASSERT_EQ(SharedRevision(), "5");
    const QByteArray five = readFile(sharedDisk);
    const struct {
        int answer;
        bool result;
    } cases[] = {{kResultNo, true}, {kResultCancel, false}};
    for (const auto &c : cases) {
        boxes.clear();
        answers = {c.answer};
        EXPECT_EQ(b.SaveXML(true), c.result);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].args, QStringList{kNoChanges});
        EXPECT_EQ(readFile(sharedDisk), five);
        EXPECT_EQ(b.sharedDADRevision, 4);
    }
    otherFolders->debugMode = 2;
    boxes.clear();
    answers = {kResultYes};
    EXPECT_TRUE(b.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.endsWith("session?\r\n%2"));
    ASSERT_EQ(boxes[0].args.size(), 2);
    // The difference from the shared file to what B writes: A's note goes.
    EXPECT_TRUE(boxes[0].args[1].contains("<plendo:DELE_MOVIE/>")) << boxes[0].args[1].toStdString();
    EXPECT_EQ(SharedRevision(), "6");
    EXPECT_EQ(SharedNote("m1"), "<none>");
}

// Nothing differs: nothing is written, whatever the revisions say.
TEST_F(SharedTest, EqualContentIsNotWritten)
{
    TUserData &a = Load();
    ASSERT_TRUE(a.SaveXML(false));
    ASSERT_EQ(SharedRevision(), "1");
    const QByteArray once = readFile(sharedDisk);
    ASSERT_TRUE(a.SaveXML(true));
    EXPECT_EQ(readFile(sharedDisk), once);
    EXPECT_TRUE(boxes.isEmpty());
    // The shared file keeps the mode the system gives it: other users read it.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(sharedDisk).constData(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A shared file that cannot be read is not written over; one that does not parse is kept as
// "*.bad" and replaced, and the revision does not go back.
TEST_F(SharedTest, UnreadableAndDamagedSharedFiles)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"7\"/>"));
    TUserData &a = Load();
    ASSERT_EQ(a.sharedDADRevision, 7);
    SetNote(a, "m1", "from A");

    // Unreadable (here: a folder has taken its name).
    ASSERT_TRUE(QFile::rename(sharedDisk, shared + "/kept"));
    ASSERT_TRUE(QDir().mkpath(sharedDisk));
    StartLogging();
    EXPECT_TRUE(a.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(LogText().contains("Cannot read the shared file "));
    EXPECT_TRUE(a.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Damaged data file");
    EXPECT_TRUE(QFileInfo(sharedDisk).isDir());
    EXPECT_EQ(a.sharedDADRevision, 7);
    EXPECT_NE(readFile(userDisk).indexOf("from A"), -1) << "the user file was written";

    // Damaged.
    ASSERT_TRUE(QDir(sharedDisk).removeRecursively());
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"9\"><USERNOTES>"));
    boxes.clear();
    EXPECT_TRUE(a.SaveXML(false));
    EXPECT_EQ(readFile(sharedDisk + ".bad"), QByteArray("<PLENDO REVISION=\"9\"><USERNOTES>"));
    EXPECT_EQ(SharedRevision(), "8");
    EXPECT_EQ(SharedNote("m1"), "from A");
    EXPECT_EQ(a.sharedDADRevision, 8);
}

// No shared file where the folder does not exist; none written over the user's own file, however
// its folder is spelt.
TEST_F(SharedTest, SharedFolderMissingOrTheUsersOwn)
{
    host.options["SharedDADFile"] = root + "\\nowhere";
    {
        TUserData &a = Load();
        EXPECT_EQ(a.getSharedDADFilename(), QString());
        ASSERT_TRUE(a.SaveXML(true));
        EXPECT_FALSE(QFileInfo::exists(root + "/nowhere"));
        EXPECT_EQ(QDir(shared).entryList(QDir::Files), QStringList());
    }
    host.options["SharedDADFile"] = QString();
    EXPECT_EQ(Load().getSharedDADFilename(), QString());

    ASSERT_TRUE(QFile::link(userFolder, root + "/link-to-user"));
    const QString userFolderStored = ExtractFilePath(folders->userFilename);
    for (const QString &spelling : {userFolderStored, QString(userFolderStored).replace('\\', '/'),
                                    userFolder + "//", root + "/link-to-user", root + "\\link-to-user\\"}) {
        host.options["SharedDADFile"] = spelling;
        QFile::remove(userDisk);
        TUserData &a = Load();
        EXPECT_FALSE(a.getSharedDADFilename().isEmpty());
        a.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "mine");
        ASSERT_TRUE(a.SaveXML(true)) << spelling.toStdString();
        auto saved = ReadDoc(userDisk);
        TXMLElement *root = saved->FirstElement("PLENDO");
        ASSERT_NE(root, nullptr);
        EXPECT_NE(root->FirstElement("ALBUMS"), nullptr) << spelling.toStdString();
        EXPECT_NE(root->FirstElement("RECORDING"), nullptr) << spelling.toStdString();
        EXPECT_FALSE(root->hasAttribute("REVISION")) << spelling.toStdString();
    }
}

// An album item without "Name" is found in the overlay by its "FILENAME", and the overlay element
// made for it carries that file name as "Name".
TEST_F(UserDataTest, OverlayKeysByFileNameWhenThereIsNoName)
{
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><ALBUMS><ALBUM Name=\"al\" FOLDER=\"C:\\pics\\\">"
                                    "<Image FILENAME=\"C:\\pics\\a.jpg\"/></ALBUM></ALBUMS></PLENDO>"));
    TUserData &d = Load();
    const TXMLElement *item = d.AlbumsXML->GetElement(0)->GetElement(0);
    EXPECT_EQ(TUserData::XMLFromParallel(d.userNotesXML, item, false, 0), nullptr);
    d.ResetIsUpdate(item);
    ASSERT_EQ(d.userNotesXML->ElementCount(), 1);
    EXPECT_EQ(d.userNotesXML->GetElement(0)->AsBriefString(), "Image: Name=C:\\pics\\a.jpg; ISUPDATE=NO");
    d.userNotesXML->GetElement(0)->SetAttribute("DISPLAYNAME", "holiday");
    EXPECT_EQ(d.DisplayNameFromXML(item), "holiday");
    d.ResetIsSeqUpdate(item);
    EXPECT_EQ(d.userNotesXML->ElementCount(), 1);
    EXPECT_EQ(d.userNotesXML->GetElement(0)->GetAttribute("ISSEQUPDATE"), "NO");
}

// A presentation holding two different movies: the second's "ISMOVED" is found under the
// presentation's overlay element, not created again.
TEST_F(UserDataTest, IsMovedFoundUnderThePresentation)
{
    TUserData &d = Load();
    TXMLElement *s1 = d.SequencesXML->GetElement(0);
    const TXMLElement *first = s1->GetElement(0);
    const TXMLElement *second = s1->GetElement(1);
    d.ResetIsMoved(first);
    d.ResetIsMoved(second);
    ASSERT_EQ(d.userNotesXML->ElementCount(), 1);
    TXMLElement *presentation = d.userNotesXML->GetElement(0);
    EXPECT_EQ(presentation->AsBriefString(), "SEQUENCE: Name=s1");
    ASSERT_EQ(presentation->ElementCount(), 2);
    presentation->GetElement(1)->SetAttribute("ISMOVED", "YES");
    d.ResetIsMoved(second);
    EXPECT_EQ(d.userNotesXML->ElementCount(), 1);
    ASSERT_EQ(presentation->ElementCount(), 2);
    EXPECT_EQ(presentation->GetElement(1)->AsBriefString(), "MOVIE: Name=m2; ISMOVED=NO");
    EXPECT_EQ(TUserData::XMLFromParallel(d.userNotesXML, second, false, 1), presentation->GetElement(1));
    // Without a parent there is no level-1 element.
    TXMLElement loose("MOVIE");
    EXPECT_EQ(TUserData::XMLFromParallel(d.userNotesXML, &loose, true, 1), nullptr);
}

// Where an attribute of a content element comes from: the overlay (attribute or child element),
// else the catalogue item, else the element itself; recheckLocal falls back on the element.
TEST_F(UserDataTest, IndirectAttributeSources)
{
    TUserData &d = Load();
    TXMLElement *reference = d.SequencesXML->GetElement(0)->GetElement(1); // m2 in s1
    reference->SetAttribute("COUNT", "3");
    EXPECT_EQ(d.IndirectXMLFromXML(reference), Find(d.MoviesXML, "m2"));
    EXPECT_EQ(d.IndirectAttributeFromXMLdefault(reference, "MOVIE"), "m2.mp4");
    EXPECT_EQ(d.IndirectAttributeFromXMLdefault(reference, "COUNT"), "");
    EXPECT_EQ(d.IndirectAttributeFromXML(reference, "COUNT", 0, true), "3");
    EXPECT_EQ(d.DisplayNameFromXML(reference), "Two") << "SHORTDISPLAYNAME when there is no DISPLAYNAME";
    TXMLElement *overlay = TUserData::XMLFromParallel(d.userNotesXML, reference, true, 0);
    overlay->NewElementValue("NOTES", "my notes");
    EXPECT_EQ(d.IndirectAttributeFromXMLdefault(reference, "NOTES"), "my notes");
    EXPECT_EQ(d.IndirectAttributeFromXMLdefault(reference, "MOVIE"), "m2.mp4") << "the overlay answers only what it holds";
    overlay->SetAttribute("MOVIE", "mine.mp4");
    EXPECT_EQ(d.IndirectAttributeFromXMLdefault(reference, "MOVIE"), "mine.mp4");
    TXMLElement own("MOVIE");
    own.SetAttribute("Name", "not in the catalogue");
    own.SetAttribute("FILENAME", "x.mp4");
    EXPECT_EQ(d.IndirectAttributeFromXMLdefault(&own, "FILENAME"), "x.mp4");
    // With a translator the localised attribute wins.
    d.localeCode = "deu";
    d.xlate = [](const QString &s) { return s; };
    Find(d.MoviesXML, "m1")->SetAttribute("deu_DISPLAYNAME", "Film eins");
    EXPECT_EQ(d.DisplayNameFromXML(Find(d.MoviesXML, "m1")), "Film eins");
}

TEST_F(UserDataTest, NamesAndLookups)
{
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><ALBUMS><ALBUM FOLDER=\"C:\\pics\\x\"><Image FILENAME=\"C:\\pics\\a.jpg\"/>"
                                    "</ALBUM></ALBUMS></PLENDO>"));
    TUserData &d = Load();
    TXMLElement *album = d.AlbumsXML->GetElement(0);
    EXPECT_EQ(d.DisplayNameFromXML(album), "C:\\pics");
    EXPECT_EQ(TUserData::getSequenceName(album), "ALBUM\\C:\\pics\\");
    EXPECT_EQ(TUserData::getSequenceName(d.SequencesXML->GetElement(0)), "SEQUENCE\\s1");
    EXPECT_EQ(TUserData::getMovieName(album->GetElement(0)), "Image\\C:\\pics\\a.jpg");
    EXPECT_EQ(TUserData::getMovieName(Find(d.MoviesXML, "m1")), "MOVIE\\m1");

    TXMLElement probe("movie");
    probe.SetAttribute("Name", "M2");
    EXPECT_EQ(d.LookupXML(&probe), Find(d.MoviesXML, "m2"));
    EXPECT_EQ(d.LookupXMLGroup(&probe), d.MovieGroupsXML->GetElement(1)->GetElement(0));
    TXMLElement picture("Image");
    picture.SetAttribute("Name", "I1");
    EXPECT_EQ(d.LookupXML(&picture), d.PredefinedImagesXML->GetElement(0));
    EXPECT_EQ(d.LookupXMLGroup(&picture), d.ImageGroupsXML->GetElement(0)->GetElement(0));
    TXMLElement missing("MOVIE");
    missing.SetAttribute("Name", "none");
    EXPECT_EQ(d.LookupXML(&missing), nullptr);
    EXPECT_EQ(d.LookupXMLGroup(&missing), nullptr);
    TXMLElement other("SEQUENCE");
    EXPECT_EQ(d.LookupXML(&other), d.nilMovieXML);
    EXPECT_EQ(d.LookupXMLGroup(&other), nullptr);
    EXPECT_EQ(d.LookupXML(nullptr), nullptr);
    EXPECT_EQ(TUserData::LookupXML(&probe, d.SequencesXML), nullptr);

    EXPECT_EQ(d.effectiveSequencesXML(), d.SequencesXML);
    EXPECT_EQ(d.effectivetagSequence(), "SEQUENCE");
    EXPECT_EQ(d.effectivetagSequences(), "SEQUENCES");
    d.sequenceIsPresentation = true;
    EXPECT_EQ(d.effectiveSequencesXML(), d.PresentationsXML);
    EXPECT_EQ(d.effectivetagSequence(), "PRESENTATION");
    EXPECT_EQ(d.effectivetagSequences(), "PRESENTATIONS");
}

TEST(UserDataLists, ReplaceElementFromMovesTheFirstAndDropsTheOld)
{
    TXML target;
    target.XMLFromString("<R><A k=\"1\"/><B/><A k=\"2\"/></R>");
    TXML source;
    source.XMLFromString("<S><A k=\"new\"/><A k=\"second\"/></S>");
    TUserData::ReplaceElementFrom(target.GetElement(0), source.GetElement(0), "a");
    EXPECT_EQ(target.GetElement(0)->AsString(), "<R>\r\n<B/>\r\n<A k=\"new\"/>\r\n</R>\r\n");
    EXPECT_EQ(source.GetElement(0)->ElementCount(), 1);
    // A source without that tag leaves the target alone.
    TUserData::ReplaceElementFrom(target.GetElement(0), source.GetElement(0), "C");
    EXPECT_EQ(target.GetElement(0)->ElementCount(), 2);
}

namespace {

// A workstation process (SharedChild.cpp) with its own user file on the shared folder.
class Workstation {
public:
    Workstation(const QString &program, const QString &root, const QString &content, const QString &userFile,
                const QString &sharedFolder)
    {
        fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fProcess.start(SHARED_CHILD, {program, root + "/desktop", content, userFile, sharedFolder});
        fStarted = fProcess.waitForStarted(30000);
    }
    ~Workstation()
    {
        if (fProcess.state() != QProcess::NotRunning) {
            fProcess.write("quit\n");
            fProcess.closeWriteChannel();
            if (!fProcess.waitForFinished(120000))
                fProcess.kill();
        }
    }
    // Written at once: QProcess would otherwise keep it until this process waits on that child.
    void Send(const QString &command)
    {
        fProcess.write((command + "\n").toUtf8());
        fProcess.waitForBytesWritten(30000);
    }
    // Sends a command; the first answer line that begins with prefix (empty when the process ended).
    QString Ask(const QString &command, const QString &prefix)
    {
        Send(command);
        return Line(prefix);
    }
    // Empty too when no such line came within the deadline (a workstation that hangs).
    QString Line(const QString &prefix, int deadlineMs = 300000)
    {
        const QDeadlineTimer deadline(deadlineMs);
        while (!deadline.hasExpired()) {
            while (fProcess.canReadLine()) {
                const QString line = QString::fromUtf8(fProcess.readLine()).trimmed();
                fLines << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (fProcess.state() == QProcess::NotRunning)
                return {};
            fProcess.waitForReadyRead(1000);
        }
        return {};
    }
    QStringList Lines() const { return fLines; }
    bool Started() const { return fStarted; }

private:
    QProcess fProcess;
    QStringList fLines;
    bool fStarted = false;
};

class SharedProcessTest : public SharedTest {
protected:
    void SetUp() override
    {
        SharedTest::SetUp();
        homes = root;
    }
    std::unique_ptr<Workstation> Station(const QString &name)
    {
        EXPECT_TRUE(QDir().mkpath(homes + "/" + name));
        auto w = std::make_unique<Workstation>(program, root, content, homes + "/" + name + "\\Plendo.dad",
                                               QString(shared).replace('/', '\\'));
        EXPECT_TRUE(w->Started());
        return w;
    }
    // The workstations' user files and the shared folder in memory, where a file system offers
    // it: every save syncs its files to disk, which on a busy machine takes most of a round.
    void InMemory()
    {
        if (!QFileInfo("/dev/shm").isWritable())
            return;
        fMemory = std::make_unique<QTemporaryDir>("/dev/shm/plendo-race-XXXXXX");
        if (!fMemory->isValid())
            return;
        homes = fMemory->path();
        shared = homes + "/shared";
        sharedDisk = shared + "/Plendo.dad";
        ASSERT_TRUE(QDir().mkpath(shared));
        host.options["SharedDADFile"] = QString(shared).replace('/', '\\');
    }
    QString homes;

private:
    std::unique_ptr<QTemporaryDir> fMemory;
};

} // namespace

// An unprompted save that leaves the shared file for later (the close of a log-out, or of a second
// start) keeps the pending write in the user file: the next start keeps the user's own sections,
// a further unprompted save still leaves the shared file alone, and the next save that can ask
// asks; after that the shared file rules again.
TEST_F(SharedProcessTest, PendingWriteIsKeptAcrossRestarts)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"><USERNOTES><MOVIE Name=\"m1\" DISPLAYNAME=\"shared\"/>"
                                      "</USERNOTES></PLENDO>"));
    const QString yes = QString::number(kResultYes);
    {
        auto a = Station("a");
        EXPECT_EQ(a->Ask("load", "LOADED"), "LOADED 4 0 shared|Two");
        {
            auto b = Station("b");
            EXPECT_EQ(b->Ask("load", "LOADED"), "LOADED 4 0 shared|Two");
            b->Ask("note m2 from B", "NOTED");
            EXPECT_EQ(b->Ask("save 0 0", "SAVED"), "SAVED 1 0 0 5");
        }
        a->Ask("note m1 from A", "NOTED");
        EXPECT_EQ(a->Ask("save 0 0", "SAVED"), "SAVED 1 0 1 4") << "left for a save that can ask";
    }
    EXPECT_NE(readFile(homes + "/a/Plendo.dad").indexOf("SHAREDPENDING=\"4\""), -1);
    {
        auto a = Station("a");
        EXPECT_EQ(a->Ask("load", "LOADED"), "LOADED 4 1 from A|Two") << "the user's own sections are kept";
        EXPECT_EQ(a->Ask("save 0 0", "SAVED"), "SAVED 1 0 1 4");
    }
    EXPECT_EQ(SharedNote("m2"), "from B");
    {
        auto a = Station("a");
        EXPECT_EQ(a->Ask("load", "LOADED"), "LOADED 4 1 from A|Two");
        EXPECT_EQ(a->Ask("save 1 " + yes, "SAVED"), "SAVED 1 1 0 6") << "asked once, then written";
    }
    EXPECT_EQ(SharedRevision(), "6");
    EXPECT_EQ(SharedNote("m1"), "from A");
    EXPECT_EQ(readFile(homes + "/a/Plendo.dad").indexOf("SHAREDPENDING"), -1);
    auto a = Station("a");
    EXPECT_EQ(a->Ask("load", "LOADED"), "LOADED 6 0 from A|Two");
}

// The box after a restart with a pending write says that the user's own changes would be lost.
TEST_F(SharedTest, PendingWriteAsksToLoseOwnChangesAfterARestart)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"/>"));
    TUserData &a = Load();
    TUserData &b = LoadOther();
    SetNote(b, "m2", "from B");
    ASSERT_TRUE(b.SaveXML(false));
    SetNote(a, "m1", "from A");
    ASSERT_TRUE(a.SaveXML(false));
    ASSERT_TRUE(boxes.isEmpty());
    TUserData &again = Load();
    EXPECT_EQ(Note(again, "m1"), "from A");
    answers = {kResultCancel};
    EXPECT_FALSE(again.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{kLoseOwn});
    EXPECT_TRUE(again.SharedWritePending());
    EXPECT_EQ(SharedNote("m2"), "from B");
    // No: the other session's work wins, and the next start takes the shared file again.
    boxes.clear();
    answers = {kResultNo};
    EXPECT_TRUE(again.SaveXML(true));
    EXPECT_FALSE(again.SharedWritePending());
    EXPECT_EQ(Note(Load(), "m1"), "Movie one");
}

// A pending write outlives the runs that do not reach the shared file (the share not mounted,
// sharing switched off for a while), whether they save with or without asking: when the shared
// file is back, the user's own sections are kept and the save that can ask asks.
TEST_F(SharedTest, PendingWriteOutlivesRunsWithoutTheSharedFile)
{
    const struct {
        const char *what;
        std::function<void(bool away)> set;
    } cases[] = {
        {"share not mounted", [&](bool away) { ASSERT_TRUE(away ? QDir().rename(shared, shared + "-away") : QDir().rename(shared + "-away", shared)); }},
        {"sharing off", [&](bool away) { host.options["SharedDAD"] = !away; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(userDisk);
        QFile::remove(root + "/other/Plendo.dad");
        ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"/>"));
        Load();
        TUserData &b = LoadOther();
        SetNote(b, "m2", "from B");
        ASSERT_TRUE(b.SaveXML(false));
        SetNote(*data, "m1", "from A");
        ASSERT_TRUE(data->SaveXML(false));
        ASSERT_TRUE(data->SharedWritePending());

        c.set(true);
        for (const bool prompt : {false, true}) {
            TUserData &run = Load();
            EXPECT_EQ(Note(run, "m1"), "from A");
            EXPECT_TRUE(run.SaveXML(prompt));
            EXPECT_TRUE(run.SharedWritePending());
            EXPECT_NE(readFile(userDisk).indexOf("SHAREDPENDING=\"4\""), -1) << (prompt ? "prompted" : "unprompted");
        }
        EXPECT_TRUE(boxes.isEmpty());
        c.set(false);

        TUserData &back = Load();
        EXPECT_EQ(Note(back, "m1"), "from A") << "the user's own sections are kept";
        answers = {kResultYes};
        EXPECT_TRUE(back.SaveXML(true));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].args, QStringList{kLoseOwn});
        EXPECT_EQ(SharedNote("m1"), "from A");
        EXPECT_EQ(SharedRevision(), "6");
        EXPECT_FALSE(back.SharedWritePending());
        boxes.clear();
    }
}

// Changes made while the share is not mounted are meant for the shared file all the same: they wait
// in the user file, marked, and the next start with the share back keeps them instead of loading the
// shared file over them. This workstation no longer knows which revision they were made from, so the
// save that can ask asks before they go into the shared file.
TEST_F(SharedTest, ChangesMadeWhileTheShareIsAwayWaitForIt)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"/>"));
    ASSERT_TRUE(Load().SaveXML(false));
    ASSERT_EQ(SharedRevision(), "5");
    ASSERT_TRUE(QDir().rename(shared, shared + "-away"));
    TUserData &away = Load();
    SetNote(away, "m1", "made away");
    ASSERT_TRUE(away.SaveXML(false));
    EXPECT_TRUE(away.SharedWritePending());
    ASSERT_TRUE(QDir().rename(shared + "-away", shared));

    TUserData &back = Load();
    EXPECT_EQ(Note(back, "m1"), "made away") << "loaded over by the shared file";
    EXPECT_TRUE(back.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(SharedRevision(), "5");
    answers = {kResultYes};
    EXPECT_TRUE(back.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{kLoseOwn});
    EXPECT_EQ(SharedNote("m1"), "made away");
    EXPECT_EQ(SharedRevision(), "6");
    EXPECT_FALSE(back.SharedWritePending());
    EXPECT_EQ(readFile(userDisk).indexOf("SHAREDPENDING"), -1);
}

// A pending write meets a shared file of a lower revision than the one it was made from (restored
// from a backup, made anew, or another shared folder chosen meanwhile): what that file holds is
// someone's work, so it is not written over unasked.
TEST_F(SharedTest, APendingWriteDoesNotOverwriteAFileOfALowerRevisionUnasked)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"/>"));
    TUserData &a = Load();
    SetNote(a, "m1", "from A");
    {
        // Busy while A saves without asking: the write waits, made from revision 4.
        QLockFile held(sharedDisk + ".lock");
        ASSERT_TRUE(held.tryLock(0));
        ASSERT_TRUE(a.SaveXML(false));
    }
    ASSERT_TRUE(a.SharedWritePending());
    const QByteArray restored = "<PLENDO REVISION=\"2\"><USERNOTES><MOVIE Name=\"m2\" DISPLAYNAME=\"from B\"/></USERNOTES></PLENDO>";
    ASSERT_TRUE(writeFile(sharedDisk, restored));

    TUserData &again = Load();
    EXPECT_EQ(Note(again, "m1"), "from A");
    EXPECT_TRUE(again.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(readFile(sharedDisk), restored);
    EXPECT_TRUE(again.SharedWritePending());
    answers = {kResultYes};
    EXPECT_TRUE(again.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Shared Information File has been changed");
    EXPECT_EQ(SharedNote("m1"), "from A");
    EXPECT_EQ(SharedRevision(), "5");
    EXPECT_FALSE(again.SharedWritePending());
}

// While a save waits for the shared file's lock, the user file already carries the pending mark:
// a close killed in that wait (or cancelled) loses nothing. The next save settles it.
TEST_F(SharedTest, TheUserFileIsMarkedPendingBeforeTheSaveWaitsForTheLock)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"/>"));
    TUserData &a = Load();
    SetNote(a, "m1", "from A");
    // Held by another workstation that is alive: not stale.
    QLockFile held(sharedDisk + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    QByteArray duringTheWait;
    onBox = [&] { duringTheWait = readFile(userDisk); };
    answers = {kResultCancel};
    EXPECT_FALSE(a.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Cannot save file");
    EXPECT_TRUE(boxes[0].text.startsWith("Cannot save to %1: another workstation is saving it at this moment.")) << boxes[0].text.toStdString();
    EXPECT_NE(duringTheWait.indexOf("SHAREDPENDING=\"4\""), -1) << duringTheWait.toStdString();
    EXPECT_NE(duringTheWait.indexOf("from A"), -1);
    EXPECT_TRUE(a.SharedWritePending());

    held.unlock();
    boxes.clear();
    EXPECT_TRUE(a.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(SharedRevision(), "5");
    EXPECT_EQ(SharedNote("m1"), "from A");
    EXPECT_FALSE(a.SharedWritePending());
    EXPECT_EQ(readFile(userDisk).indexOf("SHAREDPENDING"), -1);
}

// Two workstations saving over and over at the same moment: every note reported as written is in
// the shared file, and every write took a revision of its own.
TEST_F(SharedProcessTest, TwoWorkstationsRacingLoseNoNote)
{
    constexpr int kRounds = 300;
    InMemory();
    auto a = Station("a");
    auto b = Station("b");
    const QString race = QString("race %1 ").arg(kRounds);
    a->Send(race + "A");
    b->Send(race + "B");
    ASSERT_EQ(a->Line("DONE"), "DONE");
    ASSERT_EQ(b->Line("DONE"), "DONE");
    QStringList committed;
    for (const QString &line : a->Lines() + b->Lines())
        if (line.startsWith("COMMITTED "))
            committed << line.mid(10);
    ASSERT_FALSE(committed.isEmpty());
    auto doc = ReadDoc(sharedDisk);
    TXMLElement *rootElement = doc->FirstElement("PLENDO");
    ASSERT_NE(rootElement, nullptr);
    TXMLElement *notes = rootElement->FirstElement("USERNOTES");
    ASSERT_NE(notes, nullptr);
    QStringList missing;
    for (const QString &note : committed)
        if (!Find(notes, note))
            missing << note;
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " of " << committed.size() << " lost: "
                                   << missing.join(' ').left(400).toStdString();
    EXPECT_EQ(rootElement->GetAttribute("REVISION"), QString::number(committed.size()));
}

// REVISION is a 64-bit number: past 2^31 the next conflict is still seen; at the highest value
// nothing more is written (a wrapped revision would hide the next conflict), nor past it.
TEST_F(SharedTest, RevisionBeyond32Bits)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"2147483647\"/>"));
    TUserData &a = Load();
    EXPECT_EQ(a.sharedDADRevision, 2147483647);
    TUserData &b = LoadOther();
    SetNote(b, "m2", "from B");
    ASSERT_TRUE(b.SaveXML(true));
    EXPECT_EQ(SharedRevision(), "2147483648");
    SetNote(a, "m1", "from A");
    answers = {kResultCancel};
    EXPECT_FALSE(a.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1) << "the conflict is seen";
    EXPECT_EQ(boxes[0].caption, "Shared Information File has been changed");
    EXPECT_EQ(SharedNote("m2"), "from B");

    for (const char *highest : {"9223372036854775807", "99999999999999999999"}) {
        SCOPED_TRACE(highest);
        const QByteArray text = QByteArray("<PLENDO REVISION=\"") + highest + "\"/>";
        ASSERT_TRUE(writeFile(sharedDisk, text));
        TUserData &c = Load();
        SetNote(c, "m1", "from C");
        boxes.clear();
        EXPECT_TRUE(c.SaveXML(false));
        EXPECT_EQ(readFile(sharedDisk), text);
        EXPECT_TRUE(c.SharedWritePending()) << "the user's changes wait in the user file";
        EXPECT_TRUE(boxes.isEmpty());
        QFile::remove(userDisk);
    }
}

// A FIFO or a link to a device at the shared file's name neither hangs the load nor the save
// (the close-time save must end); it is not written over, and the user file is saved.
TEST_F(SharedTest, SharedFileThatIsNoRegularFileDoesNotHang)
{
    const struct {
        const char *what;
        std::function<bool()> make;
    } cases[] = {
        {"fifo", [&] { return ::mkfifo(QFile::encodeName(sharedDisk).constData(), 0600) == 0; }},
        {"link to /dev/zero", [&] { return QFile::link("/dev/zero", sharedDisk); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(sharedDisk);
        QFile::remove(userDisk);
        ASSERT_TRUE(c.make());
        TUserData &a = Load();
        SetNote(a, "m1", "from A");
        boxes.clear();
        EXPECT_TRUE(a.SaveXML(false));
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_NE(readFile(userDisk).indexOf("from A"), -1);
        EXPECT_TRUE(a.SaveXML(true));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].caption, "Damaged data file");
        EXPECT_FALSE(QFileInfo(sharedDisk).isFile());
        EXPECT_FALSE(QFileInfo::exists(sharedDisk + ".bad"));
    }
}

// A FIFO, a link to a device or a folder under the name of the shared file's lock, or under the
// name QLockFile takes before it removes a lock that looks stale ("<lock>.rmlock"): no save hangs on
// it or waits for it; the thing stays as it is, the shared file is not written, the changes wait in
// the user file, and a save that can ask says why.
TEST_F(SharedProcessTest, ALockThatIsNoRegularFileHangsNoSave)
{
    const QString lock = sharedDisk + ".lock";
    const QString rmlock = lock + ".rmlock";
    // Left by a workstation that crashed an hour ago on another machine.
    const auto staleLock = [&] {
        const struct utimbuf hourAgo {::time(nullptr) - 3600, ::time(nullptr) - 3600};
        return writeFile(lock, "999999\nPlendo\nanother-workstation\n") && ::utime(QFile::encodeName(lock).constData(), &hourAgo) == 0;
    };
    const auto isFifo = [](const QFileInfo &i) { return i.exists() && !i.isFile() && !i.isDir() && !i.isSymLink(); };
    const auto isZero = [](const QFileInfo &i) { return i.isSymLink() && i.symLinkTarget() == "/dev/zero"; };
    const struct {
        const char *what;
        QString path;
        std::function<bool()> make;
        std::function<bool(const QFileInfo &)> still;
    } cases[] = {
        {"fifo", lock, [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; }, isFifo},
        {"link to /dev/zero", lock, [&] { return QFile::link("/dev/zero", lock); }, isZero},
        {"folder", lock, [&] { return QDir().mkpath(lock); }, [](const QFileInfo &i) { return i.isDir(); }},
        {"fifo beside a stale lock", rmlock, [&] { return staleLock() && ::mkfifo(QFile::encodeName(rmlock).constData(), 0600) == 0; },
         isFifo},
        {"link to /dev/zero beside a stale lock", rmlock, [&] { return staleLock() && QFile::link("/dev/zero", rmlock); }, isZero},
    };
    const QByteArray sharedText = "<PLENDO REVISION=\"4\"/>";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &name : {lock, rmlock}) {
            QDir(name).removeRecursively();
            QFile::remove(name);
        }
        QFile::remove(homes + "/a/Plendo.dad");
        ASSERT_TRUE(writeFile(sharedDisk, sharedText));
        ASSERT_TRUE(c.make());
        auto a = Station("a");
        EXPECT_EQ(a->Ask("load", "LOADED"), "LOADED 4 0 Movie one|Two");
        a->Ask("note m1 from A", "NOTED");
        // A save takes milliseconds: one that has not answered within a minute hangs.
        const auto save = [&](const QString &command) {
            QElapsedTimer clock;
            clock.start();
            a->Send(command);
            const QString saved = a->Line("SAVED", 60000);
            std::printf("%s, \"%s\": the save answered after %lld ms\n", c.what, qPrintable(command), static_cast<long long>(clock.elapsed()));
            return saved;
        };
        EXPECT_EQ(save("save 0 0"), "SAVED 1 0 1 4");
        EXPECT_EQ(save("save 1 " + QString::number(kResultCancel)), "SAVED 1 1 1 4") << "told, not asked to retry";
        EXPECT_TRUE(c.still(QFileInfo(c.path)));
        EXPECT_EQ(readFile(sharedDisk), sharedText);
        const QByteArray user = readFile(homes + "/a/Plendo.dad");
        EXPECT_NE(user.indexOf("SHAREDPENDING=\"4\""), -1);
        EXPECT_NE(user.indexOf("from A"), -1);
    }
}

// Another user's shared file that this user may not write (a group folder, the file made under
// umask 022): a save that may not ask has the change and the pending mark in the user file before
// the shared write is refused, so it counts as done and the change waits for a save that can ask.
TEST_F(SharedTest, ASharedFileRefusedToAnUnpromptedSaveLeavesTheChangePending)
{
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"4\"/>"));
    TUserData &b = Load();
    SetNote(b, "m1", "from B");
    ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    const bool asRoot = ::geteuid() == 0;
    const uid_t other = 4002;
    if (asRoot) {
        // Root may write anything: the save runs as another user, as B does.
        ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::Permissions(0x7711)));
        for (QString folder = userFolder; folder.startsWith(root + "/data"); folder = QFileInfo(folder).absolutePath())
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), other, gid_t(-1)), 0);
        ASSERT_EQ(::setresuid(other, other, 0), 0); // the saved root id brings it back
    } else {
        ASSERT_TRUE(QFile::setPermissions(sharedDisk, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    const bool saved = b.SaveXML(false);
    if (asRoot)
        ASSERT_EQ(::setresuid(0, 0, 0), 0);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_NE(readFile(userDisk).indexOf("SHAREDPENDING=\"4\""), -1) << readFile(userDisk).toStdString();
    EXPECT_NE(readFile(userDisk).indexOf("from B"), -1);
    EXPECT_TRUE(b.SharedWritePending());
    EXPECT_EQ(SharedRevision(), "4");
}
