// The row commands and the in-place name edit on the form, with a scripted file chooser and
// message box: unique names, one blank at the end, delete with its question and its selection
// moves (nothing left pointing into the freed presentation, under AddressSanitizer), duplicate,
// export and import with the pictures carried, import and append, rename by Enter and Escape.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "GenericFileSystem.h"
#include "ElementHandle.h"
#include "GeneralUtils.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "PresentationFiles.h"
#include "Presentations.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "../frame/RecordingCounter.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserListFixture.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Two movies, a group G holding m1 then m2, and one catalogue presentation Tour holding m2; tests
// rely on MovieGroupsXML->Element(0) being G, its first item being m1, and
// PresentationsXML->Element(0) being Tour.
const QByteArray kCatalogue = QByteArrayLiteral(
    "<PLENDO><MOVIES><MOVIE Name=\"m1\" MOVIE=\"m1.mp4\"/><MOVIE Name=\"m2\" MOVIE=\"m2.mp4\"/></MOVIES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"G\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></MOVIEGROUP></MOVIEGROUPS>"
    "<PRESENTATIONS><PRESENTATION Name=\"Tour\"><MOVIE Name=\"m2\"/></PRESENTATION></PRESENTATIONS></PLENDO>");

// One recorded call to the presentations' message box, holding the arguments exactly as passed, so
// a test can check the untranslated text and its %1 arguments separately.
struct Box {
    QString text, caption;
    int buttons;
    QStringList args;
    QWidget *anchor;
};

// Records the controls counted for the usage statistics.
class TControlCounter : public TIgnoringCounter {
public:
    explicit TControlCounter(QList<QObject *> *into) : fInto(into) {}
    // Records each tracked control in order; the boolean argument is ignored.
    void TrackControl(QObject *control, bool) override { fInto->append(control); }

private:
    QList<QObject *> *fInto;
};

// One recorded call to the file chooser: which dialog kind was asked for, plus the suggested
// folder and file name.
struct Choice {
    TPresentationDialog dialog;
    QString folder, fileName;
};


class PresentationsForm : public FormHome {
protected:
    // The catalogue is written under the public data folder before the start, then the
    // presentations' message box, chooser, list refresh and row activation are all replaced by the
    // lambdas below so every test can script replies and read back what was asked.
    void SetUp() override
    {
        FormHome::SetUp();
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), kCatalogue));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        data = form->UserData();
        ASSERT_TRUE(data && data->SequencesXML);
        TPresentations &p = form->Presentations();
        // The reply is whatever answer holds when the command runs, mrYes by default; a test sets
        // answer before firing a command to take the other branch. The unnamed int argument is
        // ignored.
        p.MessageDlg = [this](const QString &text, const QString &caption, int buttons, int, QWidget *anchor,
                              const QStringList &args) {
            boxes.append({text, caption, buttons, args, anchor});
            return answer;
        };
        // Returns chosen as the picked path; an empty chosen behaves as a cancelled dialog, as the
        // export test shows.
        p.Chooser = [this](TPresentationDialog dialog, const QString &folder, const QString &fileName) {
            choices.append({dialog, folder, fileName});
            return chosen;
        };
        // The panes' refresh of the user's list: the blank check, then the rows.
        p.RefreshSequences = [this](bool) {
            ++refreshes;
            // The blank check runs before the rows are rebuilt, so the rows are made from the
            // settled list and the trailing blank always has a row to press.
            form->CheckBlankSequence(List(), data->effectivetagSequence());
            TLibraryPanes &lib = form->Library();
            lib.Builder().RefreshGenericList(List(), data->effectivetagSequence(), QStringLiteral("*"), lib.sbSequences,
                                             {}, true, false, QStringLiteral("Presentations"), true,
                                             lib.Look().bpDragTemplate,
                                             {QStringLiteral("Deletable"), QStringLiteral("Dupable"),
                                              QStringLiteral("Sequence"), QStringLiteral("Import")},
                                             false, 0, smNoSearch);
        };
        // Each activation is kept with its row, so import tests can check which presentation
        // became active and that its row is the one shown.
        p.SetActiveSequencePanel = [this](QWidget *row, TXMLElement *e) { activated.append({row, e}); };
        // A source folder under the test root for pictures that presentation items point at; it is
        // distinct from the imported pictures folder that PictureFolder resolves.
        pictures = root + QStringLiteral("/mine");
        ASSERT_TRUE(QDir().mkpath(pictures));
    }
    void TearDown() override
    {
        // Cleared first so the fixture holds no pointer into the form's user data while the base
        // teardown runs.
        data = nullptr;
        FormHome::TearDown();
    }

    TXMLElement *List() const { return data->effectiveSequencesXML(); }
    // Replaces the user's list by the children of xml and refreshes.
    void SetList(const QString &xml)
    {
        // The refresh after the replace matters: it runs the blank check, so a stored list with
        // several blanks settles before the test reads it, and it builds the rows that Row and
        // Button search.
        ReplaceUserList(*form, List(), xml);
        form->Presentations().RefreshSequences(false);
    }
    QStringList Names() const
    {
        QStringList names;
        for (const TXMLElement *child : List()->Elements())
            names.append(child->GetAttribute(QStringLiteral("Name")));
        return names;
    }
    // Exact, case-sensitive match on Name; returns the first such child, or null when none
    // matches.
    TXMLElement *Named(const QString &name) const
    {
        for (TXMLElement *child : List()->Elements())
            if (child->GetAttribute(QStringLiteral("Name")) == name)
                return child;
        return nullptr;
    }
    // Returns the pane row whose control element is e, or null when the pane shows no row for it.
    TDragPanel *Row(const TXMLElement *e) const
    {
        for (TDragPanel *row : PaneRows(form->Library().sbSequences))
            if (ControlElement(row) == e)
                return row;
        return nullptr;
    }
    // A row's button: the control a row command is fired from.
    QWidget *Button(const TXMLElement *e, const char *name = "bVisibleDeletable") const
    {
        TDragPanel *row = Row(e);
        // Null when the row is missing or has no info area, so an ASSERT on the result catches a
        // row that was never built.
        return row && row->InfoArea() ? GetSubControlByName(row->InfoArea(), QString::fromLatin1(name)) : nullptr;
    }
    // component stands for the firing control; nullptr mimics a command given by key or menu, with
    // no row behind it.
    bool Run(const char *action, QObject *component)
    {
        return form->Actions().Execute(QString::fromLatin1(action), component);
    }
    // The list ends with exactly one blank and holds no other.
    void ExpectOneBlankAtTheEnd(const char *after) const
    {
        // A blank has no Name and no child elements; each true comparison adds 1 to the count.
        int blanks = 0;
        for (const TXMLElement *child : List()->Elements())
            blanks += child->GetAttribute(QStringLiteral("Name")).isEmpty() && child->ElementCount() == 0;
        EXPECT_EQ(blanks, 1) << after;
        const TXMLElement *last = List()->Element(List()->ElementCount() - 1);
        EXPECT_TRUE(last->GetAttribute(QStringLiteral("Name")).isEmpty() && last->ElementCount() == 0) << after;
    }
    QString PictureFolder() const { return ResolveDiskPath(form->Folders().importedUserImagesFolder); }

    TUserData *data = nullptr;
    QList<Box> boxes;
    QList<Choice> choices;
    QList<QPair<QWidget *, TXMLElement *>> activated;
    int answer = mrYes;
    QString chosen;
    int refreshes = 0;
    QString pictures;
};

} // namespace

TEST_F(PresentationsForm, DeleteAskedNoChangesNothing)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\" DISPLAYNAME=\"Alpha\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE/></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    QWidget *button = Button(a);
    ASSERT_TRUE(button);
    const QString before = List()->AsString();
    // With mrNo the delete must stop after asking: the list text stays identical and no refresh
    // runs.
    answer = mrNo;
    // SetList already refreshed once, so the counter is reset to see only what the delete does.
    refreshes = 0;
    EXPECT_TRUE(Run("aDeleteGroup", button));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Are you sure you want to delete Presentation: %1?"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Delete Presentation"));
    EXPECT_EQ(boxes[0].buttons, 4);
    // DISPLAYNAME differs from Name here, which shows the display name is what fills %1, and the
    // text itself stays unfilled.
    EXPECT_EQ(boxes[0].args, QStringList{QStringLiteral("Alpha")}) << "the name goes in as an argument";
    EXPECT_EQ(boxes[0].anchor, button);
    EXPECT_EQ(List()->AsString(), before);
    EXPECT_EQ(refreshes, 0);
    // Without a firing control (a key or the menu) there is no row: nothing is asked.
    EXPECT_TRUE(Run("aDeleteGroup", nullptr));
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(PresentationsForm, TheRowButtonsRunTheirCommandsForTheirOwnRow)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\" DISPLAYNAME=\"Alpha\"><MOVIE Name=\"m1\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"B\" DISPLAYNAME=\"Beta\"><MOVIE Name=\"m2\"/></SEQUENCE><SEQUENCE/></L>"));
    // A real mouse click on the button of B's row.
    const auto click = [](QWidget *button) {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    };
    // The delete is declined so B is still present for the duplicate click that follows.
    answer = mrNo;
    click(Button(Named(QStringLiteral("B"))));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{QStringLiteral("Beta")});
    EXPECT_EQ(boxes[0].anchor, Button(Named(QStringLiteral("B"))));
    click(Button(Named(QStringLiteral("B")), "bVisibleDupable"));
    // Four children: A, B, the copy and the blank; the copy's first item m2 proves it came from B
    // and sits directly after B.
    ASSERT_EQ(List()->ElementCount(), 4) << "one copy";
    EXPECT_EQ(List()->Element(2)->Element(0)->GetAttribute(QStringLiteral("Name")), QStringLiteral("m2")) << "of B, after B";
}

TEST_F(PresentationsForm, DeleteMovesTheSelectionAndLeavesNothingInsideTheFreedPresentation)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"B\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></SEQUENCE><SEQUENCE/></L>"));
    // Turns on the option under which the next and previous steps later in this test run.
    form->odMain().SetBooleanValue(QStringLiteral("RestrictToPresentaton"), true);
    TXMLElement *a = Named(QStringLiteral("A"));
    TXMLElement *b = Named(QStringLiteral("B"));
    TFormElements &f = form->Elements();
    // Every form pointer is aimed into B, so the test can see which ones move to A and which ones
    // are cleared once B is freed.
    f.currentSequenceXML = b;
    f.currentMovieXML = b->Element(1);
    f.lastDisplayedXML = b->Element(0);
    f.lastSequenceItem = b->Element(1);
    f.currentInfoSequenceXML = b;
    f.currentPresentationXML = b;
    // The label naming the current presentation (the page layout places it).
    auto *sequenceName = new QLabel(QStringLiteral("B"), form.get());
    sequenceName->setObjectName(QStringLiteral("lSequenceName"));

    ASSERT_TRUE(Run("aDeleteGroup", Button(b)));
    EXPECT_EQ(Names(), QStringList({"A", ""}));
    EXPECT_EQ(f.currentSequenceXML, a) << "the previous presentation becomes current";
    EXPECT_EQ(f.currentMovieXML, a->Element(0));
    EXPECT_EQ(sequenceName->text(), data->DisplayNameFromXML(a)) << "the label names the new current one";
    EXPECT_NE(sequenceName->text(), QStringLiteral("B"));
    // The last displayed item was B's m1, so it moves to the same movie inside group G, the first
    // group of the catalogue.
    EXPECT_EQ(f.lastDisplayedXML, data->MovieGroupsXML->Element(0)->Element(0)) << "its library counterpart";
    EXPECT_FALSE(f.lastSequenceItem);
    EXPECT_FALSE(f.currentInfoSequenceXML);
    EXPECT_FALSE(f.currentPresentationXML);
    ExpectOneBlankAtTheEnd("delete");
    // Next and previous within the presentations read what the delete left (a use after free
    // under AddressSanitizer if anything still pointed into B).
    for (const char *step : {"aItemForward", "aItemBack", "aItemForward"})
        form->Actions().Execute(QString::fromLatin1(step));
    form->Library().Look().HighlightActiveItem(nullptr, nullptr, f.lastSequenceItem);

    // The first presentation: none before it, so the first group of the visible pane.
    form->Frame().bpGroupViewer->show();
    form->Library().sbMovies->show();
    form->Library().sbSequences->hide();
    f.currentSequenceXML = a;
    ASSERT_TRUE(Run("aDeleteGroup", Button(a)));
    // G is the first group and its first item is m1, so both pointers land there.
    EXPECT_EQ(f.currentSequenceXML, data->MovieGroupsXML->Element(0));
    EXPECT_EQ(f.currentMovieXML, data->MovieGroupsXML->Element(0)->Element(0));
    // Deleting the last named presentation leaves only the blank, which the check keeps at the
    // end.
    EXPECT_EQ(Names(), QStringList({""}));
    ExpectOneBlankAtTheEnd("second delete");
}

TEST_F(PresentationsForm, DuplicateGivesAUniqueNameAndKeepsOneBlank)
{
    // A stored list with three blanks settles to one.
    SetList(QStringLiteral("<L><SEQUENCE/><SEQUENCE Name=\"Demo\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE/>"
                           "<SEQUENCE Name=\"Demo (1)\"><MOVIE Name=\"m2\"/></SEQUENCE><SEQUENCE/></L>"));
    EXPECT_EQ(Names(), QStringList({"Demo", "Demo (1)", ""}));
    // Fired from the "Demo (1)" row: its counter is taken off, giving the base "Demo", and with
    // "Demo" and "Demo (1)" taken the copy becomes "Demo (2)", right after its source.
    ASSERT_TRUE(Run("aDuplicateSequence", Button(Named(QStringLiteral("Demo (1)")), "bVisibleDupable")));
    EXPECT_EQ(Names(), QStringList({"Demo", "Demo (1)", "Demo (2)", ""}));
    TXMLElement *copy = Named(QStringLiteral("Demo (2)"));
    EXPECT_EQ(copy->GetAttribute(QStringLiteral("DISPLAYNAME")), QStringLiteral("Demo (2)"));
    EXPECT_EQ(copy->Element(0)->GetAttribute(QStringLiteral("Name")), QStringLiteral("m2"));
    EXPECT_EQ(form->Elements().currentSequenceXML, copy);

    // A catalogue presentation joins the user's list at its end, as a presentation of the user.
    SetControlElement(form->Library().sbPresentations, data->PresentationsXML->Element(0));
    ASSERT_TRUE(Run("aDuplicateSequence", form->Library().sbPresentations));
    EXPECT_EQ(Names(), QStringList({"Demo", "Demo (1)", "Demo (2)", "Tour", ""}));
    // The copy is stored under the SEQUENCE tag of the user's list, whatever the tag of its
    // source.
    EXPECT_EQ(Named(QStringLiteral("Tour"))->Name(), QStringLiteral("SEQUENCE"));
    ExpectOneBlankAtTheEnd("duplicate");
}

TEST_F(PresentationsForm, UnnamedExportWritesNoFile)
{
    SetList(QStringLiteral("<L><SEQUENCE DISPLAYNAME=\"x\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE/></L>"));
    // The check names an unnamed presentation with items; take the name off again.
    TXMLElement *unnamed = List()->Element(0);
    unnamed->SetAttribute(QStringLiteral("Name"), QString());
    chosen = root + QStringLiteral("/out/unnamed.qfs");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/out")));
    // With an empty Name the chooser still opens, suggesting "filename" in the presentation
    // folder, but no file is written and the save message follows.
    ASSERT_TRUE(Run("aExportSequence", Button(unnamed, "bVisibleSequence")));
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].dialog, fsdExportSequence);
    EXPECT_EQ(choices[0].fileName, QStringLiteral("filename"));
    EXPECT_EQ(choices[0].folder, form->Folders().presentationFolder);
    EXPECT_FALSE(QFileInfo::exists(chosen));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot save Presentation file.\r\n\r\nPlease try a different location."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Export Presentation"));

    // Cancelled: nothing at all.
    chosen.clear();
    ASSERT_TRUE(Run("aExportSequence", Button(unnamed, "bVisibleSequence")));
    EXPECT_EQ(boxes.size(), 1);
    // A folder that cannot be written: the same message, no file.
    chosen = root + QStringLiteral("/missing/x.qfs");
    unnamed->SetAttribute(QStringLiteral("Name"), QStringLiteral("Named"));
    ASSERT_TRUE(Run("aExportSequence", Button(unnamed, "bVisibleSequence")));
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].caption, QStringLiteral("Export Presentation"));
}

TEST_F(PresentationsForm, ALongNameSuggestsAFileNameTheFileSystemTakes)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"x\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE/></L>"));
    TXMLElement *e = List()->Element(0);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/out")));
    // 300 ASCII letters are 300 UTF-8 bytes; each of the 100 characters, above U+07FF, takes three
    // UTF-8 bytes, so 300 bytes again, both over the 255-byte limit.
    for (const QString &name : {QString(300, u'a'), QString(100, QChar(0x8A9E))}) {
        e->SetAttribute(QStringLiteral("Name"), name);
        choices.clear();
        // With chosen cleared the first run only records the suggestion and writes nothing.
        chosen.clear();
        ASSERT_TRUE(Run("aExportSequence", Button(e, "bVisibleSequence")));
        ASSERT_EQ(choices.size(), 1);
        const QString suffix = PresentationDialogSpec(choices[0].dialog).defaultSuffix;
        // The suggestion plus a dot and the dialog's default suffix must fit in 255 UTF-8 bytes.
        EXPECT_LE(choices[0].fileName.toUtf8().size() + 1 + suffix.toUtf8().size(), 255);
        // The suggestion is a leading part of the name, so it is shortened but never otherwise
        // altered.
        EXPECT_TRUE(name.startsWith(choices[0].fileName));
        // The suggested name saves.
        chosen = root + QStringLiteral("/out/") + choices[0].fileName + u'.' + suffix;
        ASSERT_TRUE(Run("aExportSequence", Button(e, "bVisibleSequence")));
        EXPECT_TRUE(QFileInfo::exists(chosen)) << "saved under the suggested name";
    }
}

TEST_F(PresentationsForm, ExportThenImportCarriesThePictureAndCountsTheName)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3);
    ASSERT_TRUE(testsupport::writeFile(pictures + QStringLiteral("/holiday.png"), red));
    SetList(QStringLiteral("<L><SEQUENCE Name=\"Demo\"><MOVIE Name=\"m1\"/><Image FILENAME=\"%1\"/></SEQUENCE><SEQUENCE/></L>")
                .arg(pictures + QStringLiteral("/holiday.png")));
    // With the FileDialog option set to "Old" the export asks for the sdExportSequence kind
    // instead of fsdExportSequence.
    form->odMain().SetStringValue(QStringLiteral("FileDialog"), QStringLiteral("Old"));
    chosen = root + QStringLiteral("/Demo.qfs");
    ASSERT_TRUE(Run("aExportSequence", Button(Named(QStringLiteral("Demo")), "bVisibleSequence")));
    EXPECT_EQ(choices.last().dialog, sdExportSequence);
    EXPECT_EQ(choices.last().fileName, QStringLiteral("Demo"));
    ASSERT_TRUE(QFileInfo::exists(chosen));
    EXPECT_TRUE(boxes.isEmpty());
    // The picture's bytes go only into the written file; the Image element in the user's list
    // still has no value.
    EXPECT_TRUE(Named(QStringLiteral("Demo"))->Element(1)->Value().isEmpty()) << "the list itself carries no bytes";

    // chosen still names Demo.qfs, so the import reads back the file just exported.
    ASSERT_TRUE(Run("aImportSequences", nullptr));
    EXPECT_EQ(choices.last().dialog, fodImportSequence) << "import always uses the new-style dialog";
    EXPECT_TRUE(choices.last().fileName.isEmpty());
    // "Demo" is taken, so the imported copy becomes "Demo (1)", placed before the blank.
    EXPECT_EQ(Names(), QStringList({"Demo", "Demo (1)", ""}));
    TXMLElement *imported = Named(QStringLiteral("Demo (1)"));
    EXPECT_EQ(imported->GetAttribute(QStringLiteral("DISPLAYNAME")), QStringLiteral("Demo (1)"));
    const QString stored = imported->Element(1)->GetAttribute(QStringLiteral("FILENAME"));
    // The picture is written into the imported pictures folder under its base name, joined with a
    // backslash, and holds the same bytes as the source.
    EXPECT_EQ(stored, form->Folders().importedUserImagesFolder + QStringLiteral("\\holiday.png"));
    EXPECT_EQ(testsupport::readFile(ResolveDiskPath(stored)), red);
    EXPECT_TRUE(imported->Element(1)->Value().isEmpty());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0].second, imported);
    EXPECT_EQ(activated[0].first, Row(imported)) << "its row is made active";
    ExpectOneBlankAtTheEnd("import");
}

TEST_F(PresentationsForm, ImportOfAllPresentationsTellsEqualNamesApart)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE/></L>"));
    chosen = root + QStringLiteral("/all.qfs");
    // Two presentations both named "A" with a NOTE between them; the NOTE adds no presentation to
    // the list.
    ASSERT_TRUE(testsupport::writeFile(
        chosen, "<SEQUENCES>\r\n<SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/></SEQUENCE>\r\n<NOTE/>\r\n"
                "<SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/></SEQUENCE>\r\n</SEQUENCES>\r\n"));
    ASSERT_TRUE(Run("aImportSequences", nullptr));
    // Against the existing "A", the two imports take counters 1 and 2 in file order.
    EXPECT_EQ(Names(), QStringList({"A", "A (1)", "A (2)", ""}));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0].second, Named(QStringLiteral("A (1)"))) << "the first imported one";
    ExpectOneBlankAtTheEnd("import of all");

    // Export of all leaves out the blank; read back, the names count on.
    chosen = root + QStringLiteral("/again.qfs");
    ASSERT_TRUE(Run("aExportSequences", nullptr));
    EXPECT_EQ(choices.last().dialog, fsdExportSequence);
    EXPECT_EQ(choices.last().fileName, QStringLiteral("All Presentations"));
    TXMLElement written;
    QString error;
    ASSERT_EQ(ReadPresentationFile(chosen, written, error), prOK);
    EXPECT_EQ(written.Name(), QStringLiteral("SEQUENCES"));
    // Three children, A, A (1) and A (2), so the blank row is left out of the export.
    EXPECT_EQ(written.ElementCount(), 3);

    // Unreadable, unparsable and foreign files: their messages, the list unchanged.
    const QString before = List()->AsString();
    const struct {
        const char *file;
        QByteArray bytes;
        const char *text;
    } bad[] = {{"absent.qfs", {}, "Cannot read Presentation file.\r\n\r\nPlease check the file and location."},
               {"broken.qfs", "<SEQUENCE Name=\"x\"><MOV", "Cannot read Presentation file.\r\n\r\nPlease check the file and location."},
               {"foreign.qfs", "<ALBUMS/>", "Presentation file is incorrect.\r\n\r\nPlease check and try again."}};
    for (const auto &c : bad) {
        chosen = root + u'/' + QString::fromLatin1(c.file);
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(chosen, c.bytes));
        }
        boxes.clear();
        ASSERT_TRUE(Run("aImportSequences", nullptr));
        ASSERT_EQ(boxes.size(), 1) << c.file;
        EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.text)) << c.file;
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Import Presentation")) << c.file;
        EXPECT_EQ(List()->AsString(), before) << c.file;
    }
}

TEST_F(PresentationsForm, ListOfThePresentationKindExportsBareReferences)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3);
    ASSERT_TRUE(testsupport::writeFile(pictures + QStringLiteral("/p.png"), red));
    // Makes the export treat a presentation as the catalogue kind; it is set back at the end so
    // later steps see the default.
    data->sequenceIsPresentation = true;
    TXMLElement *tour = data->PresentationsXML->Element(0);
    // Adds a picture item to Tour, so the written file holds m2 and this Image as its two
    // children.
    tour->NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("FILENAME"), pictures + QStringLiteral("/p.png"));
    SetControlElement(form->Library().sbPresentations, tour);
    chosen = root + QStringLiteral("/tour.qfs");
    ASSERT_TRUE(Run("aExportSequence", form->Library().sbPresentations));
    TXMLElement written;
    QString error;
    ASSERT_EQ(ReadPresentationFile(chosen, written, error), prOK);
    EXPECT_EQ(written.Name(), QStringLiteral("PRESENTATION"));
    ASSERT_EQ(written.ElementCount(), 2);
    // The picture stays a bare reference: its FILENAME is kept as given and no bytes are embedded.
    EXPECT_EQ(written.Element(1)->GetAttribute(QStringLiteral("FILENAME")), pictures + QStringLiteral("/p.png"));
    EXPECT_TRUE(written.Element(1)->Value().isEmpty());
    data->sequenceIsPresentation = false;
}

TEST_F(PresentationsForm, ImportAndAppendNamesTheBlankRowAndKeepsANamedOne)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"Mine\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE/></L>"));
    // The base name "Trip.v2" shows only the last extension is taken off.
    chosen = root + QStringLiteral("/Trip.v2.qfs");
    ASSERT_TRUE(testsupport::writeFile(chosen, "<SEQUENCE><MOVIE Name=\"m2\"/><MOVIE Name=\"m1\"/></SEQUENCE>\r\n"));
    TXMLElement *blank = List()->Element(1);
    // Fired from the blank row: that same element receives the file's items and the file's name,
    // and a new blank follows it.
    ASSERT_TRUE(Run("aAppendSequence", Button(blank, "bVisibleImport")));
    EXPECT_EQ(choices.last().dialog, fodImportSequence);
    EXPECT_EQ(Names(), QStringList({"Mine", "Trip.v2", ""})) << "the file's name without folder and extension";
    // The pointer taken before the append still reaches the renamed row, so the element itself was
    // filled, not replaced.
    EXPECT_EQ(blank->ElementCount(), 2);
    EXPECT_EQ(blank->Element(0)->GetAttribute(QStringLiteral("Name")), QStringLiteral("m2"));

    // On a named row the items are appended and the name stays; "Old" picks the classic dialog.
    form->odMain().SetStringValue(QStringLiteral("FileDialog"), QStringLiteral("Old"));
    TXMLElement *mine = Named(QStringLiteral("Mine"));
    // The file names "Mine" too, but on a named row the items are appended to its one m1, giving
    // 2, and the row keeps its name.
    ASSERT_TRUE(testsupport::writeFile(chosen, "<SEQUENCE Name=\"Mine\"><MOVIE Name=\"m2\"/></SEQUENCE>\r\n"));
    ASSERT_TRUE(Run("aAppendSequence", Button(mine, "bVisibleImport")));
    EXPECT_EQ(choices.last().dialog, odImportSequence);
    EXPECT_EQ(Names(), QStringList({"Mine", "Trip.v2", ""}));
    EXPECT_EQ(mine->ElementCount(), 2);
    ExpectOneBlankAtTheEnd("append");

    // A list file is imported as a whole; a file that does not parse is "incorrect" here.
    ASSERT_TRUE(testsupport::writeFile(chosen, "<SEQUENCES><SEQUENCE Name=\"Mine\"/></SEQUENCES>"));
    // Element(2) is the current blank; a SEQUENCES file is added as new presentations, and the
    // taken "Mine" becomes "Mine (1)".
    ASSERT_TRUE(Run("aAppendSequence", Button(List()->Element(2), "bVisibleImport")));
    EXPECT_EQ(Names(), QStringList({"Mine", "Trip.v2", "Mine (1)", ""}));
    // An unparsable file here gives the incorrect-file message, where a whole-list import gives
    // the read message.
    ASSERT_TRUE(testsupport::writeFile(chosen, "<SEQUENCE Name=\"x\"><MOV"));
    ASSERT_TRUE(Run("aAppendSequence", Button(List()->Element(3), "bVisibleImport")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Presentation file is incorrect.\r\n\r\nPlease check and try again."));
}

TEST_F(PresentationsForm, HostileFileWritesNothingOutsideThePictureFolder)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3);
    // A local text file in the source pictures folder, which the fourth item names without data of
    // its own.
    const QString secret = pictures + QStringLiteral("/notes.txt");
    ASSERT_TRUE(testsupport::writeFile(secret, "private\n"));
    const QString b64 = QString::fromLatin1(Base64Encode(red));
    // Four Image items: an absolute path climbing out with "..", a relative path climbing out, a
    // bare "..", and a reference to the local text file carrying no data.
    const QString text = QStringLiteral(
        "<SEQUENCE Name=\"Gift\">\r\n<Image FILENAME=\"C:\\x\\..\\..\\evil.png\">%1</Image>\r\n"
        "<Image FILENAME=\"../../.bashrc\">%2</Image>\r\n<Image FILENAME=\"..\">%1</Image>\r\n"
        "<Image FILENAME=\"%3\"/>\r\n</SEQUENCE>\r\n")
                             .arg(b64, QString::fromLatin1(QByteArray("echo owned\n").toBase64()), secret);
    chosen = root + QStringLiteral("/gift.qfs");
    ASSERT_TRUE(testsupport::writeFile(chosen, text.toLatin1()));
    // The root listing is taken after gift.qfs is written, so any later entry there comes from the
    // import.
    const QStringList rootBefore = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_TRUE(Run("aImportSequences", nullptr));
    TXMLElement *gift = Named(QStringLiteral("Gift"));
    ASSERT_TRUE(gift);
    // The imported pictures folder ends holding only evil.png, the first item's base name; the
    // other items leave no file there.
    EXPECT_EQ(QDir(PictureFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("evil.png")});
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), rootBefore);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.bashrc")));
    // The parent of the imported pictures folder must not receive the first item's file either.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(PictureFolder()).path() + QStringLiteral("/evil.png")));

    // The next export embeds the picture and not the local text file the gift named.
    chosen = root + QStringLiteral("/out.qfs");
    ASSERT_TRUE(Run("aExportSequence", Button(gift, "bVisibleSequence")));
    const QByteArray out = testsupport::readFile(chosen);
    // The export embeds the red picture's bytes and not the bytes of the local text file the
    // fourth item names.
    EXPECT_TRUE(out.contains(Base64Encode(red)));
    EXPECT_FALSE(out.contains(Base64Encode("private\n")));
    TXMLElement written;
    QString error;
    ASSERT_EQ(ReadPresentationFile(chosen, written, error), prOK);
    // The fourth item keeps its FILENAME and still carries no data.
    EXPECT_EQ(written.Element(3)->GetAttribute(QStringLiteral("FILENAME")), secret);
    EXPECT_TRUE(written.Element(3)->Value().isEmpty());
}

TEST_F(PresentationsForm, RenameInPlace)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"Demo\"><MOVIE Name=\"m1\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"Other\"><MOVIE Name=\"m2\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"Empty\"/><SEQUENCE/></L>"));
    TLibraryPanes &lib = form->Library();
    // The form and pane are shown and sized so rows get real geometry for the mouse events below.
    form->show();
    lib.sbSequences->show();
    lib.sbSequences->resize(600, 400);
    TPresentations &p = form->Presentations();
    const auto caption = [&](const TXMLElement *e) {
        return SubControl<QLabel>(Row(e)->InfoArea(), QStringLiteral("lCaption"));
    };
    TXMLElement *demo = Named(QStringLiteral("Demo"));
    QLabel *label = caption(demo);
    ASSERT_TRUE(label);

    // Escape drops the edit.
    QTest::mouseDClick(label, Qt::LeftButton);
    ASSERT_TRUE(p.Editing());
    // The same widget is reused by every later edit; it is hidden, not destroyed, between them.
    QPlainTextEdit *memo = p.mInPlace();
    EXPECT_EQ(memo->parentWidget(), label->parentWidget());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Demo"));
    EXPECT_TRUE(p.DragForbidden);
    QTest::keyClicks(memo, QStringLiteral("Lost"));
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(p.Editing());
    EXPECT_TRUE(memo->isHidden());
    EXPECT_FALSE(p.DragForbidden);
    EXPECT_EQ(demo->GetAttribute(QStringLiteral("Name")), QStringLiteral("Demo"));

    // Enter takes it; a change of case only is counted like any taken name.
    QTest::mouseDClick(label, Qt::LeftButton);
    ASSERT_TRUE(p.Editing());
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("demo"));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_FALSE(p.Editing());
    EXPECT_EQ(demo->GetAttribute(QStringLiteral("Name")), QStringLiteral("demo (1)"));
    EXPECT_EQ(demo->GetAttribute(QStringLiteral("DISPLAYNAME")), QStringLiteral("demo (1)"));
    EXPECT_EQ(label->text(), QStringLiteral("demo (1)"));

    // Tab takes it too; a release outside the memo ends it as well (taken).
    QTest::mouseDClick(label, Qt::LeftButton);
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("Trip"));
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(demo->GetAttribute(QStringLiteral("Name")), QStringLiteral("Trip"));
    QTest::mouseDClick(label, Qt::LeftButton);
    ASSERT_TRUE(p.Editing());
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("Far"));
    QWidget *elsewhere = caption(Named(QStringLiteral("Other")));
    // The press outside does not end the edit; only the release after it does, and the typed name
    // is kept.
    QTest::mousePress(elsewhere, Qt::LeftButton);
    EXPECT_TRUE(p.Editing()) << "the press outside is held by the edit";
    QTest::mouseRelease(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(p.Editing());
    EXPECT_EQ(demo->GetAttribute(QStringLiteral("Name")), QStringLiteral("Far"));

    // The placeholder row of an empty presentation has nothing to edit; the double click is
    // counted and holds drags off all the same.
    QList<QObject *> counted;
    // The counter records into a local list, so it is removed at the end before that list goes
    // away.
    form->SetUsageCounter(std::make_unique<TControlCounter>(&counted));
    TXMLElement *blank = List()->Element(List()->ElementCount() - 1);
    ASSERT_TRUE(Row(blank));
    // The blank row has no name to edit, yet the double click is still counted and drags stay
    // forbidden.
    QTest::mouseDClick(caption(blank), Qt::LeftButton);
    EXPECT_FALSE(p.Editing());
    EXPECT_TRUE(memo->isHidden());
    EXPECT_EQ(counted, QList<QObject *>{caption(blank)});
    EXPECT_TRUE(p.DragForbidden);
    // A named presentation that is empty shows the same italic placeholder, and is renamed.
    TXMLElement *empty = Named(QStringLiteral("Empty"));
    ASSERT_TRUE(Row(empty));
    QTest::mouseDClick(caption(empty), Qt::LeftButton);
    ASSERT_TRUE(p.Editing()) << "the empty presentation's name";
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("Knees"));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(empty->GetAttribute(QStringLiteral("Name")), QStringLiteral("Knees"));
    // A form step (a tile click, stopping playback) ends a running edit and takes it.
    QTest::mouseDClick(label, Qt::LeftButton);
    ASSERT_TRUE(p.Editing());
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("Kept"));
    // Ends the running edit from outside and keeps what was typed, clearing the drag hold.
    form->EndInPlaceEdit();
    EXPECT_EQ(demo->GetAttribute(QStringLiteral("Name")), QStringLiteral("Kept"));
    EXPECT_FALSE(p.DragForbidden);
    // Blanks around a new name go; a name of blanks keeps the old one.
    for (const auto &[typed, kept] : {std::pair{QStringLiteral("  Knee  "), QStringLiteral("Knee")},
                                      std::pair{QStringLiteral("   "), QStringLiteral("Knee")}}) {
        QTest::mouseDClick(label, Qt::LeftButton);
        ASSERT_TRUE(p.Editing());
        memo->selectAll();
        QTest::keyClicks(memo, typed);
        QTest::keyClick(memo, Qt::Key_Return);
        EXPECT_EQ(demo->GetAttribute(QStringLiteral("Name")), kept) << '"' << typed.toStdString() << '"';
        EXPECT_EQ(label->text(), kept);
    }
    form->SetUsageCounter(nullptr);
}
