// Loading and saving the catalogue and the user data: merge order of the product files, the
// sections, the list operations, the save's sections, write failures and damaged files.
#include <sys/stat.h>
#include <sys/types.h>
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "ContainerFixtures.h"
#include "Folders.h"
#include "GeneralLog.h"
#include "KilledSave.h"
#include "ReadOnlyFolder.h"
#include "SaveFile.h"
#include "TimeStamp.h"
#include "UnsavedData.h"
#include "UserDataFixture.h"

using namespace datatest;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The "Name" of each child (its tag when it has none).
QStringList Names(const TXMLElement *e)
{
    QStringList names;
    if (e)
        for (const TXMLElement *c : e->Elements())
            names << (c->GetAttribute("Name").isEmpty() ? c->Name() : c->GetAttribute("Name"));
    return names;
}

// A further product file that adds one movie.
QByteArray AddsMovie(const char *name)
{
    return QByteArray("<PLENDO REVISION=\"9\"><MOVIES><MOVIE Name=\"") + name + "\"/></MOVIES></PLENDO>";
}

qint64 Stamp(const QDateTime &t)
{
    return DateTimeToTimeStampValue(t);
}

// Gives a file a modification time that many seconds from now.
bool DateAhead(const QString &path, qint64 seconds)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(seconds), QFileDevice::FileModificationTime);
}

} // namespace

TEST_F(UserDataTest, SectionsNilElementsFeatureNamesAndSeams)
{
    host.keywords = {"b", "a", "B", "c"};
    TUserData &d = Load();
    ASSERT_NE(d.PlendoXML, nullptr);
    EXPECT_EQ(d.MoviesXML->GetAttribute("CONTENT-LEVEL"), "7");
    EXPECT_EQ(d.PredefinedImagesXML->ElementCount(), 1);
    EXPECT_EQ(d.MovieGroupsXML->ElementCount(), 2);
    EXPECT_EQ(d.ImageGroupsXML->ElementCount(), 1);
    // The presentation templates are created when the catalogue has none.
    ASSERT_NE(d.PresentationsXML, nullptr);
    EXPECT_EQ(d.AllPresentationsXML, d.PresentationsXML);
    EXPECT_EQ(host.configured, QStringList{"PLENDO"});
    EXPECT_EQ(d.PlendoXML->GetAttribute("CONFIGURED"), "yes");
    EXPECT_EQ(d.bddFeatureName, QStringList({"f1", "f2"}));
    // The nil elements, as the two lists get them: tag MOVIE, the value under the named attribute.
    ASSERT_EQ(d.nilMovieXML, d.MoviesXML->GetElement(d.MoviesXML->ElementCount() - 1));
    EXPECT_EQ(d.nilMovieXML->AsBriefString(), "MOVIE: MOVIE=nil Movie");
    ASSERT_EQ(d.nilSequenceXML, d.PresentationsXML->GetElement(d.PresentationsXML->ElementCount() - 1));
    EXPECT_EQ(d.nilSequenceXML->AsBriefString(), "MOVIE: PRESENTATIONS=nil Presentation");
    ASSERT_NE(d.SearchSummaryXML, nullptr);
    EXPECT_EQ(d.SearchSummaryXML->Name(), "MARKER");
    EXPECT_EQ(d.SearchSummaryXML->Owner(), nullptr);
    // No user file: the user defaults seed the user root.
    EXPECT_EQ(Names(d.UserPlendoXML).first(), "SESSIONCONFIG");
    EXPECT_EQ(d.SessionConfigXML->GetAttribute("Mode"), "1");
    EXPECT_EQ(d.SequencesXML->GetAttribute("Text"), "%seqpath%%\\LOCALE%\\%NAME%.html");
    EXPECT_EQ(Names(d.SequencesXML), QStringList{"s1"});
    EXPECT_EQ(d.AlbumsXML->GetAttribute("SEARCH"), "%SHORTDISPLAYNAME%;");
    EXPECT_EQ(d.SessionRecordXML->Name(), "RECORDING");
    EXPECT_EQ(d.userNotesXML->Owner(), d.UserPlendoXML);
    // The search keywords of both trees, sorted, without duplicates (case ignored; the first
    // spelling met stays): not made by the load but in steps, the rest at once when asked for.
    EXPECT_EQ(host.searches, 0);
    EXPECT_FALSE(d.PrepareSearchStep(0));
    EXPECT_EQ(host.searches, 1);
    EXPECT_EQ(d.SearchCompleteList(), QStringList({"a", "ALBUMS", "b", "c"}));
    EXPECT_EQ(host.searches, 2);
    EXPECT_TRUE(d.PrepareSearchStep(0));
    EXPECT_EQ(host.searches, 2);
}

TEST_F(UserDataTest, EnsureNamedElementLastAsTheListsUseIt)
{
    struct Case {
        const char *list;
        const char *names;   // the children's Name (or tag) afterwards
        bool appended;
    } cases[] = {
        {"<L><MOVIE Name=\"nil Movie\"/><MOVIE Name=\"a\"/><MOVIE Name=\"nil Movie\" k=\"2\"/><MOVIE Name=\"b\"/></L>",
         "a b nil Movie nil Movie", false},
        {"<L><MOVIE Name=\"a\"/><MOVIE Name=\"nil Movie\"/></L>", "a nil Movie", false},
        {"<L/>", "MOVIE", true},
    };
    for (const Case &c : cases) {
        TXML doc;
        doc.XMLFromString(c.list);
        TXMLElement *list = doc.GetElement(0);
        const int before = list->ElementCount();
        TXMLElement *last = TUserData::EnsureNamedElementLast(list, "MOVIE", "nil Movie");
        EXPECT_EQ(Names(list).join(' '), c.names) << c.list;
        EXPECT_EQ(last, list->GetElement(list->ElementCount() - 1));
        EXPECT_EQ(list->ElementCount() - before, c.appended ? 1 : 0) << c.list;
    }
}

// A base file on disk, a second product file in a container, a third on disk, and the base file's
// name again (in other letters) in the container: merged once each, in name order ignoring case.
TEST_F(UserDataTest, FurtherProductFilesMergeInNameOrderAndTheBaseOnlyOnce)
{
    ASSERT_TRUE(writeFile(content + "/b.zav", AddsMovie("from-b")));
    ASSERT_TRUE(writeFile(content + "/C.zav", AddsMovie("from-C")));
    ASSERT_TRUE(writeFile(content + "/not.zavx", AddsMovie("not-zav")));
    ASSERT_TRUE(writeFile(content + "/a.qcf", fixtures::BuildContainer(1, {{"a2.zav", AddsMovie("from-a2")},
                                                                          {"plendo.ZAV", AddsMovie("twice")},
                                                                          {"sub\\s.zav", AddsMovie("sub")}})));
    Reopen();
    StartLogging();
    TUserData &d = Load();
    EXPECT_EQ(Names(d.MoviesXML), QStringList({"m1", "m2", "from-a2", "from-b", "from-C", "MOVIE"}));
    // The root's attributes of a further file are not taken.
    EXPECT_FALSE(d.PlendoXML->hasAttribute("REVISION"));
    const QString log = LogText();
    // The files as the disk has them: "/" separators only.
    const QString folder = NativePath(ExtractFilePath(folders->baseFilename));
    EXPECT_TRUE(log.contains("Loading XML: " + NativePath(folders->baseFilename) + "\r\n")) << log.toStdString();
    EXPECT_LT(log.indexOf("Merging ZAV: " + folder + "a2.zav\r\n"), log.indexOf("Merging ZAV: " + folder + "b.zav\r\n"));
    EXPECT_LT(log.indexOf("Merging ZAV: " + folder + "b.zav\r\n"), log.indexOf("Merging ZAV: " + folder + "C.zav\r\n"));
    EXPECT_GE(log.indexOf("Merging ZAV: " + folder + "a2.zav\r\n"), 0);
    EXPECT_EQ(log.count("Merging ZAV: "), 3);
    for (const char *line : {"XML as loaded:", "XML ends.", "UserXML as loaded:", "UserXML ends."})
        EXPECT_TRUE(log.contains(QString("\r\n") + line + "\r\n")) << line;
    // Each document whole between its lines, as its lines read.
    for (const auto &[head, doc] : {std::pair{"XML as loaded:", d.mainXML.get()}, std::pair{"UserXML as loaded:", d.userXML.get()}}) {
        QStringList lines;
        doc->XMLAsStrings(lines);
        ASSERT_GT(lines.size(), 2);
        EXPECT_TRUE(log.contains(QString("\r\n") + head + "\r\n" + lines.join("\r\n") + "\r\n")) << head;
    }

    // "-I": the product data file alone.
    folders->baseXMLOnly = true;
    TUserData &only = Load();
    EXPECT_EQ(Names(only.MoviesXML), QStringList({"m1", "m2", "MOVIE"}));
}

TEST_F(UserDataTest, CatalogueThatCannotBeUsedIsFatal)
{
    const struct {
        const char *catalogue; // null: no file
    } cases[] = {
        {nullptr},
        {"<PLENDO><MOVIES>"},
        {"<OTHER/>"},
        {"<PLENDO><MOVIES/><MOVIEGROUPS/></PLENDO>"},
        {"<PLENDO><MOVIES><MOVIE Name=\"a\"/></MOVIES></PLENDO>"},
    };
    for (const auto &c : cases) {
        QFile::remove(content + "/Plendo.zav");
        if (c.catalogue) {
            ASSERT_TRUE(writeFile(content + "/Plendo.zav", c.catalogue));
        }
        TUserData &d = Load(taFatal);
        EXPECT_EQ(d.mainXML, nullptr) << (c.catalogue ? c.catalogue : "none");
        EXPECT_EQ(d.userXML, nullptr);
        EXPECT_EQ(d.PlendoXML, nullptr);
        EXPECT_EQ(d.MoviesXML, nullptr);
    }
}

// A further product file that does not parse is left out, logged and shown; the rest loads.
TEST_F(UserDataTest, DamagedFurtherProductFileIsSkippedAndShown)
{
    ASSERT_TRUE(writeFile(content + "/a.zav", "<PLENDO><MOVIES>"));
    ASSERT_TRUE(writeFile(content + "/b.zav", AddsMovie("from-b")));
    TUserData &d = Load();
    EXPECT_EQ(Names(d.MoviesXML), QStringList({"m1", "m2", "from-b", "MOVIE"}));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Damaged data file");
    EXPECT_EQ(boxes[0].text, "The data file %1 cannot be read.\r\n%2");
    EXPECT_EQ(boxes[0].args.value(0), NativePath(ExtractFilePath(folders->baseFilename) + "a.zav"));
    EXPECT_TRUE(QFileInfo::exists(content + "/a.zav")) << "product data is never renamed";
}

TEST_F(UserDataTest, AlbumNumbering)
{
    const struct {
        const char *albums;
        const char *seqs; // SEQ of each album afterwards
    } cases[] = {
        {"<ALBUM FOLDER=\"a\" SEQ=\"2\"/><ALBUM FOLDER=\"b\" SEQ=\"3\"/><ALBUM FOLDER=\"c\"/>", "2 3 4"},
        {"<ALBUM FOLDER=\"a\"/><ALBUM FOLDER=\"b\" SEQ=\"x\"/><ALBUM Name=\"no folder\"/>", "1 2 "},
        {"<ALBUM FOLDER=\"a\" SEQ=\"0\"/><ALBUM FOLDER=\"b\"/>", "0 1"},
        {"<ALBUM SEQ=\"7\"/><ALBUM FOLDER=\"b\"/>", "7 1"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(writeFile(userDisk, QByteArray("<PLENDO><ALBUMS>") + c.albums + "</ALBUMS></PLENDO>"));
        TUserData &d = Load();
        QStringList seqs;
        for (const TXMLElement *album : d.AlbumsXML->Elements())
            seqs << album->GetAttribute("SEQ");
        EXPECT_EQ(seqs.join(' '), c.seqs) << c.albums;
    }
}

// Stray ENDs go; a session left open (the program killed while recording) ends at its last
// element, with that element's time, so that the START of the next session and its title stay.
TEST_F(UserDataTest, BalanceSessionMarkers)
{
    const struct {
        const char *record;
        const char *kept;
    } cases[] = {
        {"END START START e END", "START END@2 START e END@5"},
        {"START SAVED e END END START", "START SAVED e END@4 START END@6"},
        {"e START", "e START END@2"},
        {"START END START e", "START END@2 START e END@4"},
        {"START e f START g", "START e f END@3 START g END@5"},
        {"e f", "e f"},
    };
    for (const auto &c : cases) {
        TXMLElement record("RECORDING");
        int n = 0;
        for (const QString &part : QString(c.record).split(' ')) {
            TXMLElement *e = nullptr;
            if (part.size() == 1) {
                e = record.NewElement("MOVIE");
                e->SetAttribute("Name", part);
            } else {
                e = record.NewElement(part == "SAVED" ? "SessionMarker" : "SESSIONMARKER");
                e->SetAttribute("MARKTYPE", part);
            }
            e->SetAttribute("TIMESTAMP", QString::number(++n));
            e->SetAttribute("DATES", QString("moment %1").arg(n));
        }
        TUserData::BalanceSessionMarkers(&record);
        QStringList kept;
        for (const TXMLElement *e : record.Elements()) {
            if (!e->hasAttribute("MARKTYPE"))
                kept << e->GetAttribute("Name");
            else if (e->GetAttribute("MARKTYPE") == "END")
                kept << "END@" + e->GetAttribute("TIMESTAMP");
            else
                kept << e->GetAttribute("MARKTYPE");
            if (e->GetAttribute("MARKTYPE") == "END") {
                EXPECT_EQ(e->GetAttribute("DATES"), "moment " + e->GetAttribute("TIMESTAMP")) << c.record;
            }
        }
        EXPECT_EQ(kept.join(' '), c.kept) << c.record;
    }
}

// "SessionAge" 0 at a fixed clock: only entries stamped at or after today's midnight stay, at
// load and in the saved copy; the record in memory is not pruned by the save.
TEST_F(UserDataTest, SessionAgeKeepsEntriesFromMidnight)
{
    const QDateTime midnight(now.date(), QTime(0, 0));
    const qint64 m = Stamp(midnight);
    const QString record = QString("<PLENDO><RECORDING>"
                                   "<SESSIONMARKER MARKTYPE=\"START\" TIMESTAMP=\"%1\"/>"
                                   "<MOVIE Name=\"m1\" TIMESTAMP=\"%2\"/>"
                                   "<MOVIE Name=\"m1\" TIMESTAMP=\"%3\"/>"
                                   "<MOVIE Name=\"m2\" TIMESTAMP=\"%4\"/>"
                                   "<MOVIE Name=\"m2\" TIMESTAMP=\"soon\"/>"
                                   "<SESSIONMARKER MARKTYPE=\"END\" TIMESTAMP=\"%4\"/>"
                                   "</RECORDING></PLENDO>")
                               .arg(m - 1).arg(m - 1).arg(m).arg(m + 1000);
    ASSERT_TRUE(writeFile(userDisk, record.toUtf8()));
    host.options["SessionAge"] = 0;
    TUserData &d = Load();
    QStringList kept;
    for (const TXMLElement *e : d.SessionRecordXML->Elements())
        kept << e->GetAttribute("TIMESTAMP");
    // The START went with the old entries, so the END that followed has nothing to close.
    EXPECT_EQ(kept, QStringList({QString::number(m), QString::number(m + 1000)}));
    EXPECT_EQ(d.SessionCutOff(), m);
    host.options["SessionAge"] = 2;
    EXPECT_EQ(d.SessionCutOff(), m - 2 * kMSecsPerDay);

    // The save prunes its copy only.
    TXMLElement *old = d.SessionRecordXML->NewElement("MOVIE");
    old->SetAttribute("Name", "m1");
    old->SetAttribute("TIMESTAMP", QString::number(m - 3 * kMSecsPerDay));
    ASSERT_TRUE(d.SaveXML(false));
    EXPECT_EQ(d.SessionRecordXML->ElementCount(), 3);
    auto saved = ReadDoc(userDisk);
    EXPECT_EQ(saved->GetElement(0)->FirstElement("RECORDING")->ElementCount(), 2);
}

TEST_F(UserDataTest, DanglingReferencesAreDroppedAtLoad)
{
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><SEQUENCES><plendo:SKIP_SEQUENCE Name=\"s1\"/>"
                                    "<SEQUENCE Name=\"mine\"><MOVIE Name=\"m2\"/><MOVIE Name=\"gone\"/><Image Name=\"i1\"/>"
                                    "<MOVIE FILENAME=\"own.mp4\"/></SEQUENCE></SEQUENCES>"
                                    "<RECORDING><MOVIE Name=\"gone\" TIMESTAMP=\"999999999999999\"/>"
                                    "<MOVIE Name=\"m1\" TIMESTAMP=\"999999999999999\"/></RECORDING></PLENDO>"));
    TUserData &d = Load();
    EXPECT_EQ(Names(Find(d.SequencesXML, "mine")), QStringList({"m2", "i1", "MOVIE"}));
    EXPECT_EQ(Names(d.SessionRecordXML), QStringList{"m1"});
    // The catalogue item itself in a list would be its own reference: dropped.
    d.RemoveDanglingReferences(d.MoviesXML);
    EXPECT_EQ(Names(d.MoviesXML), QStringList{"MOVIE"});
}

// Equal lists are saved as no section; a changed catalogue presentation survives save, load and
// a catalogue update that adds a presentation.
TEST_F(UserDataTest, UserPresentationsAreStoredAsDifferences)
{
    {
        TUserData &d = Load();
        ASSERT_TRUE(d.SaveXML(true));
        auto saved = ReadDoc(userDisk);
        ASSERT_NE(saved->FirstElement("PLENDO"), nullptr);
        EXPECT_EQ(saved->FirstElement("PLENDO")->FirstElement("SEQUENCES"), nullptr);
        EXPECT_EQ(saved->FirstElement("PLENDO")->FirstElement("ALBUMS"), nullptr);
        EXPECT_EQ(Names(saved->FirstElement("PLENDO")), QStringList({"RECORDING", "SESSIONCONFIG", "USERNOTES"}));
    }
    {
        TUserData &d = Load();
        TXMLElement *s1 = Find(d.SequencesXML, "s1");
        s1->Move(1, 0);
        s1->NewElement("Image")->SetAttribute("Name", "i1");
        ASSERT_TRUE(d.SaveXML(true));
        auto saved = ReadDoc(userDisk);
        EXPECT_NE(saved->FirstElement("PLENDO")->FirstElement("SEQUENCES"), nullptr);
    }
    QByteArray updated = kCatalogue;
    updated.replace("</SEQUENCES>", "<SEQUENCE Name=\"s2\"><MOVIE Name=\"m1\"/></SEQUENCE></SEQUENCES>");
    updated.replace("<MOVIE Name=\"m1\" MOVIE=\"m1.mp4\"", "<MOVIE Name=\"m1\" MOVIE=\"m1-new.mp4\"");
    ASSERT_TRUE(writeFile(content + "/Plendo.zav", updated));
    TUserData &d = Load();
    EXPECT_EQ(Names(d.SequencesXML), QStringList({"s1", "s2"}));
    EXPECT_EQ(Names(Find(d.SequencesXML, "s1")), QStringList({"m2", "m1", "i1"}));
    EXPECT_EQ(d.IndirectXMLFromXML(Find(d.SequencesXML, "s1")->GetElement(1))->GetAttribute("MOVIE"), "m1-new.mp4");
}

TEST_F(UserDataTest, NotesOverlayIsSavedInKeyOrder)
{
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><USERNOTES ISUPDATE=\"YES\">"
                                    "<MOVIE Name=\"b\" ISUPDATE=\"YES\"/><Image Name=\"a\"/><MOVIE Name=\"A\" k=\"1\"/>"
                                    "<movie Name=\"a\" k=\"2\"/><MOVIE Name=\"a\" ISUPDATE=\"YES\"/></USERNOTES></PLENDO>"));
    folders->resetUpdated = true;
    TUserData &d = Load();
    ASSERT_TRUE(d.SaveXML(false));
    QStringList order;
    for (const TXMLElement *e : d.userNotesXML->Elements())
        order << e->AsBriefString();
    // Repeated keys ("movie\a" after "MOVIE\A") follow the ordered ones in their own order; the
    // marks of the elements were cleared at load, the section's own attribute was not.
    EXPECT_EQ(order, QStringList({"Image: Name=a", "MOVIE: Name=A; k=1", "MOVIE: Name=b", "movie: Name=a; k=2",
                                  "MOVIE: Name=a"}));
    EXPECT_EQ(d.userNotesXML->GetAttribute("ISUPDATE"), "YES");
    auto saved = ReadDoc(userDisk);
    EXPECT_EQ(Names(saved->FirstElement("PLENDO")->FirstElement("USERNOTES")), QStringList({"a", "A", "b", "a", "a"}));

    // Notes made since go into their places among the ordered ones; a new repeat joins the others
    // after them, all in their own order.
    for (const auto &[tag, name] : {std::pair{"MOVIE", "0"}, {"MOVIE", "B"}, {"Image", "a"}, {"MOVIE", "ab"}, {"IMAGE", "Z"}})
        d.userNotesXML->NewElement(tag)->SetAttribute("Name", name);
    ASSERT_TRUE(d.SaveXML(false));
    order.clear();
    for (const TXMLElement *e : d.userNotesXML->Elements())
        order << e->Name() + "\\" + e->GetAttribute("Name");
    EXPECT_EQ(order, QStringList({"Image\\a", "IMAGE\\Z", "MOVIE\\0", "MOVIE\\A", "MOVIE\\ab", "MOVIE\\b",
                                  "movie\\a", "MOVIE\\a", "MOVIE\\B", "Image\\a"}));
}

// The save writes the record and the overlay as they are when it starts; while its box is open the
// event loop may change or free them, and a retry still writes what the save began with.
TEST_F(UserDataTest, SaveRetriedAfterItsBoxWritesTheDataItStartedWith)
{
    ASSERT_TRUE(writeFile(userDisk, QString("<PLENDO><RECORDING><MOVIE Name=\"m1\" TIMESTAMP=\"%1\"/></RECORDING>"
                                            "<USERNOTES><MOVIE Name=\"m1\"><NOTES>kept</NOTES></MOVIE></USERNOTES></PLENDO>")
                                        .arg(Stamp(now))
                                        .toUtf8()));
    TUserData &d = Load();
    ASSERT_TRUE(QFile::remove(userDisk));
    ASSERT_TRUE(QFile::link(root + "/missing/folder/Plendo.dad", userDisk));
    answers = {kResultYes};
    onBox = [&] {
        d.SessionRecordXML->DeleteElements();
        d.userNotesXML->DeleteElements();
        d.userNotesXML->NewElement("MOVIE")->SetAttribute("Name", "later");
        QDir().mkpath(root + "/missing/folder");
    };
    EXPECT_TRUE(d.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    auto saved = ReadDoc(userDisk);
    TXMLElement *plendo = saved->FirstElement("PLENDO");
    ASSERT_TRUE(plendo);
    EXPECT_EQ(Names(plendo->FirstElement("RECORDING")), QStringList{"m1"});
    EXPECT_EQ(Names(plendo->FirstElement("USERNOTES")), QStringList{"m1"});
    EXPECT_EQ(plendo->FirstElement("USERNOTES")->GetElement(0)->ValueFromSubElement("NOTES"), "kept");
}

// The user file is readable by its user only, a new one and one that was readable by others.
TEST_F(UserDataTest, UserFileIsWrittenPrivate)
{
    const mode_t old = ::umask(022);
    TUserData &d = Load();
    ASSERT_TRUE(d.SaveXML(false));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(userDisk).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(userDisk).constData(), 0644), 0);
    ASSERT_TRUE(d.SaveXML(false));
    ASSERT_EQ(::stat(QFile::encodeName(userDisk).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(old);
}

// Answers to the "Cannot save file" box; the write fails while the user file's name is a link
// into a folder that does not exist (the box's callback can mend that).
TEST_F(UserDataTest, CannotSaveFileBox)
{
    TUserData &d = Load();
    ASSERT_TRUE(QFile::link(root + "/missing/folder/Plendo.dad", userDisk));
    const struct {
        QList<int> answers;
        bool mendOnSecondBox;
        bool result;
        int boxesShown;
    } cases[] = {
        {{kResultNo}, false, true, 1},
        {{kResultCancel}, false, false, 1},
        {{kResultYes, kResultCancel}, false, false, 2},
        {{1 /* OK: not an answer of this set */, kResultNo}, false, true, 2},
        {{kResultYes, kResultYes}, true, true, 2},
    };
    for (const auto &c : cases) {
        boxes.clear();
        answers = c.answers;
        onBox = [&] {
            if (c.mendOnSecondBox && boxes.size() == 2)
                QDir().mkpath(root + "/missing/folder");
        };
        EXPECT_EQ(d.SaveXML(true), c.result);
        ASSERT_EQ(boxes.size(), c.boxesShown);
        EXPECT_EQ(boxes[0].caption, "Cannot save file");
        EXPECT_EQ(boxes[0].text, "Cannot save to %1. Please check disk space and file permissions.\r\n\r\n"
                                 "Do you want to try again?");
        EXPECT_EQ(boxes[0].buttons, 3);
        EXPECT_EQ(boxes[0].args, QStringList{NativePath(folders->userFilename)});
    }
    EXPECT_TRUE(QFileInfo(root + "/missing/folder/Plendo.dad").isFile());
    // Without prompting a failed write is a failure, and nobody is asked.
    QDir(root + "/missing").removeRecursively();
    boxes.clear();
    EXPECT_FALSE(d.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty());
}

// A merge file is merged, the result saved, then the merge file deleted; when that save fails the
// merge files stay for the next start.
TEST_F(UserDataTest, MergeFilesGoOnlyAfterASuccessfulSave)
{
    ASSERT_TRUE(writeFile(userFolder + "/b.duv", "<PLENDO><ALBUMS><ALBUM Name=\"from-b\"/></ALBUMS></PLENDO>"));
    ASSERT_TRUE(writeFile(userFolder + "/a.DUV", "<PLENDO><ALBUMS><ALBUM Name=\"from-a\"/></ALBUMS></PLENDO>"));
    ASSERT_TRUE(writeFile(userFolder + "/c.duv.txt", "not a merge file"));
    ASSERT_TRUE(QFile::link(root + "/missing/Plendo.dad", userDisk));
    {
        TUserData &d = Load();
        EXPECT_EQ(Names(d.AlbumsXML), QStringList({"from-a", "from-b"}));
        EXPECT_EQ(d.PendingMergeFiles().size(), 2);
        EXPECT_TRUE(QFileInfo::exists(userFolder + "/a.DUV"));
        EXPECT_TRUE(QFileInfo::exists(userFolder + "/b.duv"));
    }
    QFile::remove(userDisk);
    StartLogging();
    TUserData &d = Load();
    EXPECT_EQ(Names(d.AlbumsXML), QStringList({"from-a", "from-b"})) << "merged once, from the files";
    EXPECT_TRUE(d.PendingMergeFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(userFolder + "/a.DUV"));
    EXPECT_FALSE(QFileInfo::exists(userFolder + "/b.duv"));
    EXPECT_TRUE(QFileInfo::exists(userFolder + "/c.duv.txt"));
    auto saved = ReadDoc(userDisk);
    EXPECT_EQ(Names(saved->FirstElement("PLENDO")->FirstElement("ALBUMS")), QStringList({"from-a", "from-b"}));
    const QString log = LogText();
    QString folder = NativePath(ExtractFilePath(folders->userFilename));
    folder.chop(1);
    EXPECT_TRUE(log.contains("\r\nChecking " + folder + "/*.DUV\r\n")) << log.toStdString();
    const int a = log.indexOf("\r\nMerging DUV: " + userFolder + "/a.DUV\r\n");
    EXPECT_GE(a, 0);
    EXPECT_LT(a, log.indexOf("\r\nMerging DUV: " + userFolder + "/b.duv\r\n"));
    EXPECT_FALSE(log.contains("Loading User file: ")) << "there was no user file at this start";
}

// A damaged merge file or user file is kept as "*.bad", the user is told, and the rest loads.
TEST_F(UserDataTest, DamagedMergeAndUserFilesAreKeptAsBad)
{
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><ALBUMS>"));
    ASSERT_TRUE(writeFile(userFolder + "/a.duv", "<PLENDO><ALBUMS"));
    ASSERT_TRUE(writeFile(userFolder + "/b.duv", "<PLENDO><ALBUMS><ALBUM Name=\"from-b\"/></ALBUMS></PLENDO>"));
    TUserData &d = Load();
    EXPECT_EQ(readFile(userDisk + ".bad"), QByteArray("<PLENDO><ALBUMS>"));
    EXPECT_EQ(readFile(userFolder + "/a.duv.bad"), QByteArray("<PLENDO><ALBUMS"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, "Damaged data file");
    EXPECT_EQ(boxes[0].args.value(0), NativePath(folders->userFilename));
    EXPECT_TRUE(boxes[0].args.value(1).endsWith(userDisk + ".bad")) << boxes[0].args.value(1).toStdString();
    EXPECT_EQ(boxes[1].args.value(0), userFolder + "/a.duv");
    // The user defaults stood in for the damaged user file; the good merge file went in and is gone.
    EXPECT_EQ(d.SessionConfigXML->GetAttribute("Mode"), "1");
    EXPECT_EQ(Names(d.AlbumsXML), QStringList{"from-b"});
    EXPECT_FALSE(QFileInfo::exists(userFolder + "/b.duv"));
    EXPECT_FALSE(d.UserFileProtected());
    EXPECT_EQ(Names(ReadDoc(userDisk)->FirstElement("PLENDO")->FirstElement("ALBUMS")), QStringList{"from-b"});
}

// A user file that can be neither read nor kept aside (every "*.bad" name taken) is never written
// in this run: the saves report failure and the merge files stay.
TEST_F(UserDataTest, UserFileThatCannotBeKeptAsideIsNeverWritten)
{
    ASSERT_TRUE(writeFile(userDisk, "damaged"));
    ASSERT_TRUE(writeFile(userDisk + ".bad", "taken"));
    for (int n = 2; n <= 1000; ++n)
        ASSERT_TRUE(writeFile(userDisk + QString(".%1.bad").arg(n), "taken"));
    ASSERT_TRUE(writeFile(userFolder + "/a.duv", "<PLENDO><ALBUMS><ALBUM Name=\"from-a\"/></ALBUMS></PLENDO>"));
    TUserData &d = Load();
    EXPECT_TRUE(d.UserFileProtected());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args.value(0), NativePath(folders->userFilename));
    EXPECT_FALSE(d.SaveXML(true));
    EXPECT_FALSE(d.SaveXML(false));
    EXPECT_EQ(readFile(userDisk), QByteArray("damaged"));
    EXPECT_TRUE(QFileInfo::exists(userFolder + "/a.duv"));
}

namespace {

// The files the process has open inside folder (a temporary file being written shows here, also
// when it has no name yet).
QStringList OpenFilesIn(qint64 pid, const QString &folder)
{
    QStringList found;
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = ::opendir(fds.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        char target[4096];
        const QByteArray link = fds + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QFile::decodeName(QByteArray(target, int(n))).startsWith(folder + "/"))
            found << QFile::decodeName(QByteArray(target, int(n)));
    }
    ::closedir(dir);
    return found;
}

} // namespace

// A writer killed (SIGKILL) while it writes the user file leaves the old file whole.
TEST_F(UserDataTest, WriterKilledMidWriteLeavesTheOldFile)
{
    const QByteArray old = "<PLENDO><SESSIONCONFIG Mode=\"old\"/></PLENDO>";
    bool killedWhileWriting = false;
    // The write takes a few milliseconds: a busy machine may miss it, so a few rounds are allowed.
    for (int round = 0; round < 5 && !killedWhileWriting; ++round) {
        ASSERT_TRUE(writeFile(userDisk, old));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(WRITER_CHILD, {program, root + "/desktop", content, "100000"});
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray out;
        while (!out.contains("SAVING\n") && child.state() != QProcess::NotRunning) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("SAVING\n")) << out.constData();
        const qint64 pid = child.processId();
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (!OpenFilesIn(pid, userFolder).isEmpty()) {
                ::kill(pid_t(pid), SIGKILL);
                killedWhileWriting = true;
                break;
            }
            out += child.readAllStandardOutput();
            if (out.contains("SAVED") || out.contains("FAILED") || waited.elapsed() > 120000)
                break;
            child.waitForReadyRead(0);
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(120000));
        if (killedWhileWriting)
            EXPECT_EQ(readFile(userDisk), old) << "round " << round;
        else
            EXPECT_TRUE(out.contains("SAVED")) << out.constData();
        // Whichever way it went, the file reads as a whole document.
        EXPECT_NE(ReadDoc(userDisk)->FirstElement("PLENDO"), nullptr);
    }
    EXPECT_TRUE(killedWhileWriting);
}

// A folder, a FIFO or a device named as the user file ("-U <folder>") is nobody's damaged data
// file: it is refused with a box, neither renamed nor written, and nothing blocks on it.
TEST_F(UserDataTest, UserFileThatIsNoRegularFileIsLeftAlone)
{
    const struct {
        const char *what;
        std::function<bool()> make;
    } cases[] = {
        {"folder", [&] { return QDir().mkpath(userDisk) && writeFile(userDisk + "/inside.txt", "kept"); }},
        {"fifo", [&] { return ::mkfifo(QFile::encodeName(userDisk).constData(), 0600) == 0; }},
        {"link to /dev/zero", [&] { return QFile::link("/dev/zero", userDisk); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(userDisk).removeRecursively();
        QFile::remove(userDisk);
        ASSERT_TRUE(c.make());
        boxes.clear();
        TUserData &d = Load();
        EXPECT_TRUE(d.UserFileProtected());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].caption, "Data file not usable");
        EXPECT_EQ(boxes[0].args.value(0), NativePath(folders->userFilename));
        EXPECT_FALSE(boxes[0].args.value(1).isEmpty());
        EXPECT_EQ(d.SessionConfigXML->GetAttribute("Mode"), "1") << "the user defaults stand in";
        EXPECT_FALSE(d.SaveXML(false));
        EXPECT_FALSE(d.SaveXML(true));
        EXPECT_FALSE(QFileInfo::exists(userDisk + ".bad"));
        EXPECT_TRUE(QFileInfo::exists(userDisk) || QFileInfo(userDisk).isSymLink());
        EXPECT_FALSE(QFileInfo(userDisk).isFile());
    }
    EXPECT_EQ(QDir(userFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Plendo.dad"})
        << "nothing was written beside it";
}

// Tens of thousands of notes save in one pass (the order of keys, repeats after them); a save
// that is quadratic in the notes would not end within the test's time.
TEST_F(UserDataTest, ManyNotesSaveInKeyOrder)
{
    constexpr int kNotes = 60000;
    TUserData &d = Load();
    for (int i = kNotes - 1; i >= 0; --i)
        d.userNotesXML->NewElement("MOVIE")->SetAttribute("Name", QString("n%1").arg(i, 6, 10, QChar(u'0')));
    d.userNotesXML->NewElement("movie")->SetAttribute("Name", "N000001");
    ASSERT_TRUE(d.SaveXML(false));
    ASSERT_EQ(d.userNotesXML->ElementCount(), kNotes + 1);
    EXPECT_EQ(d.userNotesXML->GetElement(0)->GetAttribute("Name"), "n000000");
    EXPECT_EQ(d.userNotesXML->GetElement(kNotes - 1)->GetAttribute("Name"), QString("n%1").arg(kNotes - 1, 6, 10, QChar(u'0')));
    EXPECT_EQ(d.userNotesXML->GetElement(kNotes)->AsBriefString(), "movie: Name=N000001") << "a repeated key follows";
    auto saved = ReadDoc(userDisk);
    EXPECT_EQ(saved->FirstElement("PLENDO")->FirstElement("USERNOTES")->ElementCount(), kNotes + 1);
}

// A close that may not ask and cannot write the user file (a full or read-only file system) sets
// the whole document aside in a folder of the user's elsewhere; the next start takes it in and
// says so, and the first save that writes the user file deletes it.
TEST_F(UserDataTest, WhatACloseCannotWriteIsSetAsideAndTakenInAtTheNextStart)
{
    env.Set("XDG_STATE_HOME", root + "/state");
    ASSERT_TRUE(QFile::link(root + "/missing/Plendo.dad", userDisk));
    TUserData &d = Load();
    d.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "unsaved album");
    TXMLElement *start = d.SessionRecordXML->NewElement("SESSIONMARKER");
    start->SetAttribute("MARKTYPE", "START");
    start->SetAttribute("TIMESTAMP", QString::number(Stamp(now)));
    boxes.clear();

    EXPECT_FALSE(d.SaveXML(false));
    ASSERT_EQ(host.saveFailures.size(), 1) << "the failed save is reported with its reason";
    EXPECT_FALSE(host.saveFailures[0].isEmpty());
    EXPECT_EQ(host.saved, 0);
    EXPECT_TRUE(d.SaveOrSetAside());
    const QString kept = d.SetAsideFile();
    EXPECT_TRUE(kept.startsWith(root + "/state/plendo/unsaved/") && kept.endsWith(".duv")) << kept.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(boxes.isEmpty()) << "a close that may not ask shows nothing";

    // The next start, the user file still not writable: the data is back and its file stays.
    Reopen();
    TUserData &again = Load();
    EXPECT_TRUE(Names(again.AlbumsXML).contains("unsaved album"));
    EXPECT_TRUE(Names(again.SessionRecordXML).contains("SESSIONMARKER"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Unsaved changes restored");
    EXPECT_EQ(boxes[0].args, QStringList{kept});
    EXPECT_EQ(again.PendingMergeFiles(), QStringList{kept});
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Space returns: the save that writes the user file deletes it, and the next start has the
    // data from the user file alone.
    const QString stale = root + "/stale.duv";
    ASSERT_TRUE(QFile::copy(kept, stale));
    again.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "after the restore");
    QFile::remove(userDisk);
    EXPECT_TRUE(again.SaveXML(false));
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_GE(host.saved, 1);
    EXPECT_FALSE(ReadDoc(userDisk)->FirstElement("PLENDO")->GetAttribute("TAKENIN").isEmpty())
        << "the user file names what it took in before that is deleted";
    // The set-aside file back, as when its deletion failed (a read-only state folder), and dated
    // after the user file: the user file names it as taken in, so it never takes the place of the
    // newer data, whatever the clocks say. It goes, and the user file stops naming it.
    ASSERT_TRUE(QFile::rename(stale, kept));
    ASSERT_TRUE(DateAhead(kept, 3600));
    Reopen();
    boxes.clear();
    TUserData &third = Load();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(Names(third.AlbumsXML).contains("unsaved album"));
    EXPECT_TRUE(Names(third.AlbumsXML).contains("after the restore")) << "a stale set-aside file brought back older data";
    EXPECT_EQ(Names(third.SessionRecordXML).count("SESSIONMARKER"), 2) << "the session, ended at its last element";
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(kept + ".old"));
    EXPECT_TRUE(third.SaveXML(false));
    EXPECT_TRUE(ReadDoc(userDisk)->FirstElement("PLENDO")->GetAttribute("TAKENIN").isEmpty());
}

// The issue of a set-aside file and a user file whose time is later (its last good save took a
// file server's time, or the clock was set back): what the user file does not name as taken in
// is taken in. A run that took a set-aside file in and could not save either sets aside a file
// that names the first: the next start takes in the later one alone and deletes both once saved.
TEST_F(UserDataTest, SetAsideFilesAreTakenInWhateverTheClocksSay)
{
    env.Set("XDG_STATE_HOME", root + "/state");
    TUserData &d = Load();
    d.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "saved album");
    ASSERT_TRUE(d.SaveXML(false));
    d.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "first close");
    QString first;
    {
        ReadOnlyFolder readOnly(userFolder);
        ASSERT_TRUE(readOnly.active);
        EXPECT_TRUE(d.SaveOrSetAside());
        first = d.SetAsideFile();
    }
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(DateAhead(userDisk, 7200));
    // The second run takes it in, records a little more and cannot save at its close either.
    Reopen();
    boxes.clear();
    QString second;
    {
        ReadOnlyFolder readOnly(userFolder);
        ASSERT_TRUE(readOnly.active);
        TUserData &again = Load();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].caption, "Unsaved changes restored");
        EXPECT_EQ(Names(again.AlbumsXML), (QStringList{"saved album", "first close"}));
        again.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "second close");
        EXPECT_TRUE(again.SaveOrSetAside());
        second = again.SetAsideFile();
    }
    ASSERT_FALSE(second.isEmpty());
    ASSERT_NE(first, second);
    ASSERT_TRUE(QFileInfo::exists(first));
    // Named by the later one, the first is held by it, whichever of them reads as later.
    ASSERT_TRUE(DateAhead(first, 9000));
    Reopen();
    boxes.clear();
    TUserData &third = Load();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{second});
    EXPECT_EQ(Names(third.AlbumsXML), (QStringList{"saved album", "first close", "second close"}));
    EXPECT_FALSE(QFileInfo::exists(first)) << "deleted once the user file holds it";
    EXPECT_FALSE(QFileInfo::exists(second));
    Reopen();
    boxes.clear();
    EXPECT_EQ(Names(Load().AlbumsXML), (QStringList{"saved album", "first close", "second close"}));
    EXPECT_TRUE(boxes.isEmpty());
}

// Where the set-aside goes: the state folder, else the cache folder (persistent both, whichever
// file system they share with the user file), and only else the runtime folder, which the end of
// the log-in session empties: the close then says so.
TEST_F(UserDataTest, SetAsidePrefersPersistentFoldersToTheRuntimeFolder)
{
    env.Set("XDG_STATE_HOME", root + "/state");
    env.Set("XDG_RUNTIME_DIR", root + "/run");
    ASSERT_TRUE(QDir().mkpath(root + "/run"));
    ASSERT_TRUE(QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Case {
        const char *what;
        QStringList blocked; // made files where folders would go
        QString folder;
        bool untilLogout;
    } const cases[] = {
        {"state folder", {}, root + "/state/plendo/unsaved/", false},
        {"no state folder", {root + "/state/plendo"}, root + "/cache/plendo/unsaved/", false},
        {"neither", {root + "/state/plendo", root + "/cache/plendo"}, root + "/run/plendo-unsaved/", true},
    };
    for (const Case &c : cases) {
        for (const QString &b : c.blocked)
            ASSERT_TRUE(writeFile(b, "not a folder"));
        Reopen();
        TUserData &d = Load();
        QFile::remove(userDisk);
        ASSERT_TRUE(QFile::link(root + "/missing/Plendo.dad", userDisk));
        EXPECT_TRUE(d.SaveOrSetAside()) << c.what;
        EXPECT_TRUE(d.SetAsideFile().startsWith(c.folder)) << c.what << ": " << d.SetAsideFile().toStdString();
        EXPECT_EQ(d.SetAsideUntilLogout(), c.untilLogout) << c.what;
        // A close the user asked for, answered "No": the same place, and the user is told where.
        boxes.clear();
        answers = {kResultNo};
        EXPECT_TRUE(d.SaveOnUserClose()) << c.what;
        ASSERT_EQ(boxes.size(), 2) << c.what;
        EXPECT_EQ(boxes[1].caption, "Unsaved changes kept");
        EXPECT_EQ(boxes[1].args, (QStringList{userDisk, d.SetAsideFile()}));
        EXPECT_EQ(boxes[1].text.contains("until you log out"), c.untilLogout) << c.what;
        for (const QString &b : c.blocked)
            QFile::remove(b);
        QFile::remove(userDisk);
        QDir(root + "/state").removeRecursively();
        QDir(root + "/cache/plendo").removeRecursively();
        QDir(root + "/run/plendo-unsaved").removeRecursively();
    }
}

// A close the user asked for that cannot write the user file: "No" to trying again keeps the
// changes (above); "Cancel" keeps the program open; and when no folder takes the changes either,
// the user is asked whether to close and lose them.
TEST_F(UserDataTest, AClosesNoNeverDropsTheChangesUnasked)
{
    env.Set("XDG_STATE_HOME", root + "/state");
    env.Unset("XDG_RUNTIME_DIR");
    TUserData &d = Load();
    ASSERT_TRUE(QFile::link(root + "/missing/Plendo.dad", userDisk));
    d.AlbumsXML->NewElement("ALBUM")->SetAttribute("Name", "unsaved album");
    answers = {kResultCancel};
    EXPECT_FALSE(d.SaveOnUserClose());
    EXPECT_TRUE(d.SetAsideFile().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/state/plendo/unsaved"));

    ASSERT_TRUE(writeFile(root + "/state/plendo", "not a folder"));
    QDir(root + "/cache/plendo").removeRecursively();
    ASSERT_TRUE(writeFile(root + "/cache/plendo", "not a folder"));
    for (const int answer : {kResultNo, kResultYes}) {
        boxes.clear();
        answers = {kResultNo, answer};
        EXPECT_EQ(d.SaveOnUserClose(), answer == kResultYes);
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[1].caption, "Cannot save file");
        EXPECT_TRUE(boxes[1].text.contains("Close Plendo and lose them?")) << boxes[1].text.toStdString();
        EXPECT_EQ(boxes[1].buttons, kYesNo);
        EXPECT_TRUE(d.SetAsideFile().isEmpty());
    }
}

// Only the user's own regular files in folders of the user's that others cannot write to are
// taken in; what a save killed while it wrote a set-aside file left is removed at the next start.
TEST_F(UserDataTest, SetAsideFilesAreTheUsersOwnAndLeftoversGo)
{
    env.Set("XDG_STATE_HOME", root + "/state");
    SetSaveJournalFolder(root + "/state/plendo/saving");
    const QString folder = unsaved::Folders(userDisk).value(0).path;
    ASSERT_TRUE(folders::MakePrivateFolder(folder));
    const QString doc = "<PLENDO><ALBUMS><ALBUM Name=\"%1\"/></ALBUMS></PLENDO>";
    ASSERT_TRUE(writeFile(folder + "/Plendo-20260101-000000000.duv", doc.arg("linked").toUtf8()));
    ASSERT_TRUE(QFile::rename(folder + "/Plendo-20260101-000000000.duv", root + "/elsewhere.duv"));
    ASSERT_TRUE(QFile::link(root + "/elsewhere.duv", folder + "/Plendo-20260101-000000000.duv"));
    const bool root0 = ::geteuid() == 0;
    if (root0) {
        ASSERT_TRUE(writeFile(folder + "/Plendo-20260102-000000000.duv", doc.arg("another user's").toUtf8()));
        ASSERT_EQ(::chown(QFile::encodeName(folder + "/Plendo-20260102-000000000.duv").constData(), 65534, 65534), 0);
    }
    // A save of a set-aside file killed at its rename.
    const QString planned = folder + "/Plendo-20260103-000000000.duv";
    ASSERT_EQ(KilledSave::Kill(planned, "AbCdEf"), planned + ".AbCdEf");

    boxes.clear();
    TUserData &d = Load();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(Names(d.AlbumsXML).contains("linked"));
    EXPECT_FALSE(Names(d.AlbumsXML).contains("another user's"));
    EXPECT_FALSE(QFileInfo::exists(planned + ".AbCdEf")) << "the killed save's file goes";
    EXPECT_TRUE(QFileInfo(folder + "/Plendo-20260101-000000000.duv").isSymLink()) << "left as it is";
    EXPECT_EQ(QFileInfo::exists(folder + "/Plendo-20260102-000000000.duv"), root0);

    // A folder others may write to: nothing in it is taken.
    ASSERT_TRUE(writeFile(folder + "/Plendo-20260104-000000000.duv", doc.arg("planted").toUtf8()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    Reopen();
    EXPECT_FALSE(Names(Load().AlbumsXML).contains("planted"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}
