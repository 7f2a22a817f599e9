// End to end on the program's own form with the demo content: a presentation exported and
// imported again through the real file dialogs shows twice in the list, the second counted
// " (1)", with its rows and buttons as the panes build them; a screenshot is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "Presentations.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Answers the next file dialog that opens: fills in the file and accepts it.
class DialogAnswer : public QObject {
public:
    // Polls every 20 ms for the active modal widget. A modal dialog's exec runs a nested event
    // loop, so the timer, started before the action is called, still fires while that action waits
    // on its dialog.
    explicit DialogAnswer(QString file) : fFile(std::move(file))
    {
        fTimer.setInterval(20);
        QObject::connect(&fTimer, &QTimer::timeout, this, [this] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Another modal widget, or a file dialog not yet shown, is left alone until a later
            // tick.
            if (!d || !d->isVisible())
                return;
            title = d->windowTitle();
            // Records whether the dialog was left native; the export expects the Qt-drawn dialog.
            native = !d->testOption(QFileDialog::DontUseNativeDialog);
            d->selectFile(fFile);
            // accept is virtual, so calling it through the QDialog pointer still runs
            // QFileDialog's own accept with the file just selected.
            static_cast<QDialog *>(d)->accept(); // as the dialog's own button does
            // Stopping here answers one dialog only. A later dialog goes unanswered unless a new
            // DialogAnswer is made for it.
            fTimer.stop();
            answered = true;
        });
        fTimer.start();
    }
    bool answered = false;
    bool native = false;
    QString title;

private:
    QString fFile;
    QTimer fTimer;
};

class PresentationsProgram : public FormHome {};

} // namespace

TEST_F(PresentationsProgram, ExportedPresentationImportedBackShowsTwice)
{
    const QString demoRun =
        QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
    ASSERT_TRUE(QFileInfo(demoRun).isDir()) << "the demo content set is made by the build";
    StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                       QStringLiteral("--NOPREFLIGHT"), QStringLiteral("-P"), demoRun});
    form = std::make_unique<TfPlendo>();
    ASSERT_FALSE(EarlyTermination);
    TUserData *data = form->UserData();
    ASSERT_TRUE(data);
    TLibraryPanes &lib = form->Library();
    TPresentations &p = form->Presentations();
    QStringList boxes;
    // Messages are recorded instead of shown and answered with 1, so none can block the run. Their
    // texts are printed when an assertion fails.
    p.MessageDlg = [&](const QString &text, const QString &, int, int, QWidget *, const QStringList &) {
        boxes << text;
        return 1;
    };
    // The panes' refresh of the user's list (the library panes bind their own).
    p.RefreshSequences = [&](bool) {
        // Runs before the rows are rebuilt, so the rebuilt pane includes whatever it changes in
        // the list. The row checks below expect an empty caption last.
        form->CheckBlankSequence(data->effectiveSequencesXML(), data->effectivetagSequence());
        lib.Builder().RefreshGenericList(data->effectiveSequencesXML(), data->effectivetagSequence(), QStringLiteral("*"),
                                         lib.sbSequences, {0x484541, 0x26211B, 0xDDA328, 0x7E5D19}, true, false, QStringLiteral("Presentations"), true,
                                         lib.Look().bpDragTemplate,
                                         {QStringLiteral("Deletable"), QStringLiteral("Dupable"),
                                          QStringLiteral("Sequence"), QStringLiteral("Import")},
                                         false, 0, smNoSearch);
    };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWidget *viewer = form->Frame().bpGroupViewer;
    viewer->show();
    // Gives the pane the viewer's full area, so its rows get a real size for the clicks and the
    // screenshot.
    lib.sbSequences->setGeometry(viewer->rect());
    lib.sbSequences->show();
    lib.sbSequences->raise();
    // Builds the rows once before they are looked up by element.
    p.RefreshSequences(false);

    TXMLElement *list = data->effectiveSequencesXML();
    TXMLElement *first = list->FirstElement(data->effectivetagSequence());
    ASSERT_TRUE(first && !first->GetAttribute(QStringLiteral("Name")).isEmpty());
    // Counted after the rename, so the import must add exactly one element to it.
    const int before = list->ElementCount();
    TDragPanel *row = nullptr;
    // The row is matched by the element it controls, not by its caption. If several rows match,
    // the last one is kept.
    for (TDragPanel *r : PaneRows(lib.sbSequences))
        if (ControlElement(r) == first)
            row = r;
    ASSERT_TRUE(row);
    // A short name first, edited in place on the row's caption.
    auto *caption = SubControl<QLabel>(row->InfoArea(), QStringLiteral("lCaption"));
    ASSERT_TRUE(caption);
    QTest::mouseDClick(caption, Qt::LeftButton);
    ASSERT_TRUE(p.Editing());
    // The whole old name is selected, so the typed text replaces it rather than being added to it.
    p.mInPlace()->selectAll();
    QTest::keyClicks(p.mInPlace(), QStringLiteral("Demo"));
    QTest::keyClick(p.mInPlace(), Qt::Key_Return);
    // Read back from the element itself, which shows the Return committed the edit to the data and
    // not only to the caption.
    const QString name = first->GetAttribute(QStringLiteral("Name"));
    EXPECT_EQ(name, QStringLiteral("Demo"));
    QWidget *exportButton = GetSubControlByName(row->InfoArea(), QStringLiteral("bVisibleSequence"));
    ASSERT_TRUE(exportButton);

    // The file is named after the edited name, in a folder under the fixture's root.
    const QString file = root + QStringLiteral("/carried/") + name + QStringLiteral(".qfs");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/carried")));
    {
        DialogAnswer answer(file);
        ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aExportSequence"), exportButton));
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.title, QStringLiteral("Save Presentation"));
        EXPECT_FALSE(answer.native);
    }
    ASSERT_TRUE(QFileInfo::exists(file)) << boxes.join(u'|').toStdString();
    {
        DialogAnswer answer(file);
        ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aImportSequences")));
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.title, QStringLiteral("Import Presentation file"));
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    ASSERT_EQ(list->ElementCount(), before + 1);
    // The copy sits just before the last element, which is the blank entry. For example, with
    // before = 3 the count becomes 4, the copy is at index 2 and the blank entry at index 3.
    TXMLElement *copy = list->Element(list->ElementCount() - 2);
    EXPECT_EQ(copy->GetAttribute(QStringLiteral("Name")), name + QStringLiteral(" (1)"));
    EXPECT_EQ(copy->ElementCount(), first->ElementCount());

    // The rows as shown: the presentation, later its copy counted " (1)", the blank at the end.
    QStringList titles;
    // Hidden rows are skipped, so only captions a user can see are counted.
    for (TDragPanel *r : PaneRows(lib.sbSequences))
        if (!r->isHidden())
            titles << SubControl<QLabel>(r->InfoArea(), QStringLiteral("lCaption"))->text();
    EXPECT_EQ(titles.count(name), 1) << titles.join(u'|').toStdString();
    EXPECT_EQ(titles.count(name + QStringLiteral(" (1)")), 1) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.last().isEmpty()) << "the blank row stays last";
    // The thumbnails as the worker delivers them (the shot is taken either way).
    WaitUntil([&] {
        // Waits up to 10 s while any visible picture is still requested. The result is not
        // asserted, so a slow worker only leaves gaps in the screenshot.
        for (TTilePicture *pic : lib.sbSequences->findChildren<TTilePicture *>(QStringLiteral("iDrop"), Qt::FindChildrenRecursively))
            if (pic->isVisible() && pic->Requested())
                return false;
        return true;
    }, 10000);
    // Lets the last delivered pictures paint before the window is grabbed.
    QApplication::processEvents();
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    EXPECT_TRUE(form->grab().save(testsupport::buildDir() + QStringLiteral("/shots/presentation_imported_twice.png")));
}
