// The diagnostics in the main form on the demo content, with -D: the debug level's actions and
// menu items, the debug panel, the XML panel (its documents, saving good and malformed text,
// a save while a presentation is selected), the reports, the file viewer, the test exception,
// the idle handler and the live read-out; screenshots under build-test/shots/diag_*.png.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "DataTestSupport.h"
#include "DebugXML.h"
#include "DialogMessage.h"
#include "Diagnostics.h"
#include "FakeStatistics.h"
#include "FormHome.h"
#include "GeneralLog.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MainSettings.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "QuilLabel.h"
#include "QuilMessageBox.h"
#include "RegConfig.h"
#include "TemplateClones.h"
#include "TestSupport.h"
#include "UsageData.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"
#include "form/FormWait.h"

namespace {

// Path of the demo content's run folder, built from the PLENDO_DEMO_DIR build macro and the
// program's version text; SetUp refuses to go on unless it holds Plendo.zav.
QString DemoRun()
{
    return QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
}

// Creates the shots folder on every call (mkpath also succeeds when it already exists) and returns
// the full path under which a screenshot of the given name is saved.
QString Shot(const QString &name)
{
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    return testsupport::buildDir() + QStringLiteral("/shots/") + name;
}

// A menu item as the main menu holds them: its own tag and visibility.
struct FakeItem {
    int tag;
    bool visible;
    int Tag() const { return tag; }
    bool isVisible() const { return visible; }
    void setVisible(bool v) { visible = v; }
};

// One recorded message call: the text, the caption and the argument list. Each hook in SetUp
// appends one per call.
struct Box {
    QString text, caption;
    QStringList args;
};

// Starts the whole main form on the demo content at debug level and records every message box
// instead of showing it.
class DiagnosticsForm : public FormHome {
protected:
    // The dialog hook is set before the form is built, so boxes raised during startup are recorded
    // too. The log starts before the form, so its startup lines (AdjustDebugMenus) are in LogText.
    void SetUp() override
    {
        FormHome::SetUp();
        // Boxes shown through SetDialogMessage, such as the unexpected error box, land in dialogs
        // and are answered OK without user input.
        SetDialogMessage([this](const QString &text, const QString &caption, int, const QStringList &args) {
            dialogs.append({text, caption, args});
            return dmResultOK;
        });
        // A fatal assertion here ends SetUp, and gtest then does not run the test body.
        ASSERT_TRUE(QFileInfo(DemoRun() + QStringLiteral("/Plendo.zav")).isFile()) << "the demo content is made by the build";
        // -D sets the debug level that makes the debug actions visible. --Logging makes the log
        // that the tests search.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT"), QStringLiteral("--Logging"), QStringLiteral("-D"),
                                           QStringLiteral("-P"), DemoRun()});
        StartLog();
        form = std::make_unique<TfPlendo>();
        // Stops the test if building the form set EarlyTermination, since no usable form exists
        // then.
        ASSERT_FALSE(EarlyTermination);
        form->resize(1200, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_NE(form->UserData(), nullptr);
        // Borrowed from the form and valid only while the form lives.
        d = &form->Diagnostics();
        // Replaces the diagnostics' message step after construction, so reports and save errors
        // land in boxes, answered with mrOk.
        d->Steps.Message = [this](const QString &text, const QString &caption, int, const QStringList &args) {
            boxes.append({text, caption, args});
            return int(mrOk);
        };
    }
    void TearDown() override
    {
        FormHome::TearDown();
        StopLog();
    }
    // Looks up a form action by its object name.
    QAction *Action(const char *name) const { return form->Actions()[name]; }
    // Returns an empty string when the named document does not exist, so comparisons on a missing
    // document compare empty texts.
    QString Text(const QString &doc) const
    {
        TXMLElement *e = d->XML().Document(doc);
        return e ? e->AsString() : QString();
    }
    // The main screen with the information pane, where the debug and file memos show.
    void MainScreenWithInfo()
    {
        // Resets the view with aViewNone first, then checks aViewInfo and runs its handler as a
        // menu choice would, and waits until the info pane is visible.
        form->Actions().Execute(QStringLiteral("aViewNone"));
        Action("aViewInfo")->setChecked(true);
        form->Actions().RunHandler(Action("aViewInfo"));
        ASSERT_TRUE(WaitUntil([&] { return form->InfoPanes().bpInfo->isVisible(); }));
    }
    // Waits while the event loop blocks between events, as the program's loop does (the idle
    // handler runs only then).
    template <class C>
    bool WaitBlocking(C condition)
    {
        // At most 3000 rounds of a 10 ms local loop, about 30 seconds. Each exec blocks until its
        // timer fires, unlike processEvents, which gives the idle handler its chance. The final
        // check also counts a condition that became true in the last round.
        for (int i = 0; i < 3000 && !condition(); ++i) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return condition();
    }
    // The document's text as the memo holds it.
    QString Memo(const QString &doc) const { return Text(doc).replace("\r\n", "\n"); }
    // Checks aDebugShowXML and runs its handler, then waits for the XML memo to appear.
    void ShowXMLPanel()
    {
        Action("aDebugShowXML")->setChecked(true);
        form->Actions().RunHandler(Action("aDebugShowXML"));
        ASSERT_TRUE(WaitUntil([&] { return d->XML().mXML->isVisible(); }));
    }
    void ShowDocument(const QString &name)
    {
        // Clicks the title until it reads the given name. Per the cycle checked below (Main,
        // Notes, Presentations, Features, Session, Main), Presentations takes two clicks from
        // Main.
        d->XML().pDebugTopClick(nullptr);
        while (d->XML().pDebugTop->text() != name)
            d->XML().pDebugTopClick(d->XML().pDebugTop);
    }

    // Set in SetUp and never owned by the fixture.
    TDiagnostics *d = nullptr;
    QList<Box> boxes;
    QList<Box> dialogs;
};

TEST_F(DiagnosticsForm, DebugLevelGovernsDebugActionsAndTheMenusOwnTags)
{
    // Started with -D: every "Debug" action of tag 1 shows.
    for (const char *name : {"aDebugShowXML", "aDebugShow", "aMemoryUsage", "aViewFile", "aException", "aWindowInfo"})
        EXPECT_TRUE(Action(name)->isVisible()) << name;
    // Logged at startup, when the -D level was applied.
    EXPECT_TRUE(LogText().contains("AdjustDebugMenus: aDebugShowXML aDebugShow"));

    // The main menu: the session-clear item has tag 1; an item hidden already stays hidden.
    std::vector<FakeItem> items{{0, true}, {1, true}, {1, false}, {0, false}};
    // Points into items, so items must not grow after this, or the pointers would dangle.
    std::vector<FakeItem *> ptrs;
    for (FakeItem &i : items)
        ptrs.push_back(&i);
    d->Steps.MenuItems = [&] { return MenuItemRefs(ptrs); };
    // Level 0 hides the debug actions and the tag 1 menu items.
    d->AdjustDebugMenus(0);
    for (const char *name : {"aDebugShowXML", "aDebugShow", "aMemoryUsage", "aException", "aSessionLogOpen"})
        EXPECT_FALSE(Action(name)->isVisible()) << name;
    // Tag 0 items keep their visibility: the first stays shown and the last stays hidden.
    EXPECT_TRUE(items[0].visible);
    EXPECT_FALSE(items[1].visible) << "the session-clear item";
    EXPECT_FALSE(items[3].visible);
    // Only "Debug" actions are governed: the session-clear action (tag 1) still runs.
    EXPECT_TRUE(Action("aSessionLogClear")->isVisible());
    EXPECT_TRUE(form->Actions().Execute(QStringLiteral("aSessionLogClear")));
    // Execute returns false for the hidden action, and no report box appears.
    EXPECT_FALSE(form->Actions().Execute(QStringLiteral("aMemoryUsage"))) << "a hidden command does nothing";
    EXPECT_TRUE(boxes.isEmpty());

    // Level 1 shows the debug actions again but leaves the tag 1 menu items hidden.
    d->AdjustDebugMenus(1);
    EXPECT_TRUE(Action("aMemoryUsage")->isVisible());
    EXPECT_FALSE(items[1].visible) << "hidden by the debug level, not shown again";
    EXPECT_FALSE(items[2].visible);
    EXPECT_TRUE(items[0].visible);
}

TEST_F(DiagnosticsForm, DebugPanelFoldsLinesAndAWorkersLineGoesToTheLogOnly)
{
    MainScreenWithInfo();
    form->Actions().RunHandler(Action("aViewInfo"));
    Action("aDebugShow")->setChecked(true);
    form->Actions().RunHandler(Action("aDebugShow"));
    ASSERT_TRUE(WaitUntil([&] { return d->mDebug->isVisible() && d->bClearInfo->isVisible(); }));
    // Empties the debug memo so the lines below are the only content.
    d->bClearInfo->click();
    EXPECT_TRUE(d->mDebug->toPlainText().isEmpty());
    // Consecutive equal lines fold into one line with a count: three "text" lines give "3\ttext",
    // then "other" and "text" each get an empty count before the tab.
    for (const char *s : {"text", "text", "text", "other", "text"})
        form->Debug(QString::fromLatin1(s));
    EXPECT_EQ(d->mDebug->toPlainText(), QStringLiteral("3\ttext\n\tother\n\ttext"));

    // A line sent from another thread is checked after processEvents, so anything it queued could
    // have arrived. It must reach the log but not the memo.
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        form->Debug(QStringLiteral("line of a worker"));
        ran = true;
    });
    worker.join();
    ASSERT_TRUE(ran);
    QApplication::processEvents();
    EXPECT_FALSE(d->mDebug->toPlainText().contains("line of a worker"));
    EXPECT_TRUE(LogText().contains("line of a worker"));
    EXPECT_TRUE(LogText().contains("other"));

    // A 2x2 bitmap of one color gives a summary line, then its two equal pixel rows folded as
    // "2\t" with the pixels of a row joined by a dot.
    QImage bm(2, 2, QImage::Format_ARGB32);
    bm.fill(0xFF102030);
    d->Debug(bm);
    EXPECT_TRUE(d->mDebug->toPlainText().endsWith("\tBitmap is 2x2; TransCol:FF102030; Alpha:1(1)\n2\tFF102030.FF102030"));
    form->grab().save(Shot("diag_debug_panel.png"));

    // Unchecking and running the handler hides both the memo and its clear button.
    Action("aDebugShow")->setChecked(false);
    form->Actions().RunHandler(Action("aDebugShow"));
    EXPECT_TRUE(d->mDebug->isHidden());
    EXPECT_TRUE(d->bClearInfo->isHidden());
}

TEST_F(DiagnosticsForm, TitleClicksShowEachDocumentOnceThenMainAgain)
{
    ShowXMLPanel();
    // The panel opens on Main, and the memo holds Main's text with CRLF turned into LF.
    EXPECT_EQ(d->XML().pDebugTop->text(), "Main") << "the page shows the first document";
    EXPECT_EQ(d->XML().mXML->toPlainText(), Memo("Main"));
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(d->XML().pDebugTop, Qt::LeftButton);
        seen << d->XML().pDebugTop->text();
        EXPECT_EQ(d->XML().mXML->toPlainText(), Memo(seen.last())) << seen.last().toStdString();
    }
    EXPECT_EQ(seen, (QStringList{"Notes", "Presentations", "Features", "Session", "Main"}));
    // A title that names no document sends the next click back to Main.
    d->XML().pDebugTop->setText("unknown");
    d->XML().pDebugTopClick(d->XML().pDebugTop);
    EXPECT_EQ(d->XML().pDebugTop->text(), "Main");
    ShowDocument("Presentations");
    form->grab().save(Shot("diag_xml_panel.png"));
}

TEST_F(DiagnosticsForm, EditedNotesAreSaved)
{
    ShowXMLPanel();
    ShowDocument("Notes");
    TXMLElement *notes = d->XML().Document("Notes");
    ASSERT_NE(notes, nullptr);
    const QString tag = notes->Name();
    // The root uses the document's own tag, so the text is accepted as a replacement for Notes.
    d->XML().mXML->setPlainText(QStringLiteral("<%1 EDITED=\"yes\"><MOVIE Name=\"a\" NOTES=\"seen\"/></%1>").arg(tag));
    QTest::mouseClick(d->XML().bXMLSave, Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty());
    // Same pointer: the save replaces the document's content in place rather than swapping in a
    // new element.
    EXPECT_EQ(d->XML().Document("Notes"), notes) << "the document itself stays";
    EXPECT_EQ(notes->GetAttribute("EDITED"), "yes");
    ASSERT_EQ(notes->ElementCount(), 1);
    EXPECT_EQ(notes->Element(0)->GetAttribute("NOTES"), "seen");
    EXPECT_EQ(d->XML().mXML->toPlainText(), Memo("Notes")) << "the panel shows the saved document";
}

TEST_F(DiagnosticsForm, MalformedTextLeavesEveryDocumentUnchanged)
{
    ShowXMLPanel();
    QStringList before;
    // Snapshot of every document's text before the bad saves, compared at the end.
    for (const QString &name : TDebugXML::DocumentNames())
        before << Text(name);
    for (const QString &name : TDebugXML::DocumentNames()) {
        ShowDocument(name);
        TXMLElement *doc = d->XML().Document(name);
        ASSERT_NE(doc, nullptr) << name.toStdString();
        boxes.clear();
        // The MOVIE element is never closed, so reading fails. Each document must give exactly one
        // "XML not saved" box carrying the reader's message.
        d->XML().mXML->setPlainText(QStringLiteral("<%1><MOVIE Name=\"a\"></%1>").arg(doc->Name()));
        d->XML().bXMLSaveClick();
        ASSERT_EQ(boxes.size(), 1) << name.toStdString();
        EXPECT_EQ(boxes[0].caption, "XML not saved");
        EXPECT_FALSE(boxes[0].args.join(u' ').isEmpty()) << "the reader's message, as plain text";
        // A text of another element is refused too.
        boxes.clear();
        // Well-formed text with a root other than the document's own tag must be refused as well.
        d->XML().mXML->setPlainText(QStringLiteral("<OTHER/>"));
        d->XML().bXMLSaveClick();
        EXPECT_EQ(boxes.size(), 1) << name.toStdString();
    }
    QStringList after;
    for (const QString &name : TDebugXML::DocumentNames())
        after << Text(name);
    EXPECT_EQ(after, before);
}

TEST_F(DiagnosticsForm, PresentationsSavedWhileOneIsSelectedKeepTheSelectionAlive)
{
    TUserData *data = form->UserData();
    ASSERT_NE(data->SequencesXML, nullptr);
    ASSERT_GT(data->SequencesXML->ElementCount(), 0);
    // Selects the first presentation by name, then shows its first item, so the form's current
    // sequence points into SequencesXML.
    const QString name = TUserData::getSequenceName(data->SequencesXML->Element(0));
    form->SetCurrentSequenceAndMovieFromName(name, QString());
    // The item on screen is one of it (the start showed one of an animation group): shown again
    // after the save, it keeps its list current.
    ASSERT_GT(data->SequencesXML->Element(0)->ElementCount(), 0);
    form->SetMovie(data->SequencesXML->Element(0)->Element(0), false, false, false);
    TXMLElement *selected = form->Elements().currentSequenceXML;
    ASSERT_NE(selected, nullptr);
    ASSERT_TRUE(selected->OwnedBy(data->SequencesXML));
    Action("aViewPresentations")->setChecked(true);
    form->Actions().RunHandler(Action("aViewPresentations"));
    QApplication::processEvents();

    ShowXMLPanel();
    ShowDocument("Presentations");
    // Saves the unchanged text, which still rebuilds the document. The selection must then be
    // found again by its name, not left pointing at the replaced elements.
    d->XML().bXMLSaveClick();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(Text("Presentations"), data->SequencesXML->AsString());
    TXMLElement *now = form->Elements().currentSequenceXML;
    ASSERT_NE(now, nullptr) << "the selection is restored from its name";
    EXPECT_TRUE(now->OwnedBy(data->SequencesXML));
    EXPECT_EQ(TUserData::getSequenceName(now), name);
    // Navigation and a page switch read the panes' elements: clean under the sanitizers.
    form->Actions().Execute(QStringLiteral("aItemForward"));
    form->Actions().Execute(QStringLiteral("aItemBack"));
    for (const char *page : {"aViewPresentations", "aViewAnimations", "aViewNone", "aDebugShowXML"}) {
        Action(page)->setChecked(true);
        form->Actions().RunHandler(Action(page));
        QApplication::processEvents();
    }
    // Switching to the XML page after other pages shows Main first again.
    EXPECT_EQ(d->XML().pDebugTop->text(), "Main") << "the debug page shows its first document again";
}

TEST_F(DiagnosticsForm, MainIsNotReplaced)
{
    ShowXMLPanel();
    const QString before = Text("Main");
    // The box's argument names Main, and Main's text stays as it was.
    d->XML().mXML->setPlainText(QStringLiteral("<PLENDO/>"));
    d->XML().bXMLSaveClick();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].args, QStringList{"Main"});
    EXPECT_EQ(Text("Main"), before);
}

TEST_F(DiagnosticsForm, EmptyLineKeepsColumnZeroOnUpAndDown)
{
    ShowXMLPanel();
    QPlainTextEdit *m = d->XML().mXML;
    m->setPlainText(QStringLiteral("abc\n\nxyz"));
    QTextCursor c = m->textCursor();
    // In "abc\n\nxyz", position 4 is the start of the empty line. Down goes to 5, the start of
    // "xyz". Up returns to 4. Shift+Up goes to 0, column 0 of "abc".
    c.setPosition(4);
    m->setTextCursor(c);
    m->setFocus();
    QTest::keyClick(m, Qt::Key_Down);
    EXPECT_EQ(m->textCursor().position(), 5) << "one line down, at column 0 (not -1)";
    QTest::keyClick(m, Qt::Key_Up);
    EXPECT_EQ(m->textCursor().position(), 4) << "one line up: the empty line's start";
    QTest::keyClick(m, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(m->textCursor().position(), 0) << "with Shift the memo's own selection";
}

TEST_F(DiagnosticsForm, ReportsGoThroughTheMessageBoxWithTheirTextAsArgument)
{
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aMemoryUsage")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Memory usage");
    EXPECT_TRUE(boxes[0].args.isEmpty()) << "no outside text";
    // The report's lines are CRLF-separated. After the first line, each non-empty line must match
    // one of the five formats below.
    const QStringList lines = boxes[0].text.split("\r\n");
    EXPECT_TRUE(lines[0].endsWith("Memory Manager installed")) << lines[0].toStdString();
    const QRegularExpression formats[] = {
        QRegularExpression("^Small \\(\\d+ bytes\\): \\d+ bytes in \\d+ blocks\\)$"),
        QRegularExpression("^Large: \\d+ bytes in \\d+ blocks$"),
        QRegularExpression("^Reserved: \\d+ for medium, \\d+ for large$"),
        QRegularExpression("^Total: \\d+ \\(\\d+ including reserved\\)$"),
        QRegularExpression("^Template Clone: \\S+ has \\d+/\\d+$"),
    };
    // Counts per format. Reserved and Total occur exactly once, Small and Template Clone at least
    // once, and Large may be absent.
    int matched[5] = {};
    for (const QString &line : lines.mid(1)) {
        if (line.isEmpty())
            continue;
        bool known = false;
        for (int i = 0; i < 5; ++i)
            if (formats[i].match(line).hasMatch()) {
                ++matched[i];
                known = true;
            }
        EXPECT_TRUE(known) << line.toStdString();
    }
    EXPECT_GE(matched[0], 1);
    EXPECT_EQ(matched[2], 1);
    EXPECT_EQ(matched[3], 1);
    EXPECT_GE(matched[4], 1) << "the tile templates' clone lines";
    EXPECT_FALSE(boxes[0].text.contains("Medium")) << "no medium block in use";
    EXPECT_FALSE(boxes[0].text.contains("Packets")) << "no player";

    boxes.clear();
    // The title carries a %1 and markup. The report text keeps its own %1 and passes the title as
    // an argument, so the title is neither substituted nor rendered.
    form->setWindowTitle(QStringLiteral("Plendo <b>%1</b>"));
    form->Actions().Execute(QStringLiteral("aWindowInfo"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Windows Information");
    EXPECT_EQ(boxes[0].text, "Classname: TfPlendo Title: %1");
    EXPECT_EQ(boxes[0].args, QStringList{"Plendo <b>%1</b>"}) << "the title as plain text";
    boxes.clear();
    form->Actions().Execute(QStringLiteral("aMovieInfo"));
    form->Actions().Execute(QStringLiteral("aSupportLibraryInfo"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, "Movie Information");
    EXPECT_EQ(boxes[1].caption, "Support Library Information");
    EXPECT_TRUE(boxes[1].text.isEmpty()) << "no player";

    // The box itself, as the user sees it.
    std::unique_ptr<TMessageBox> box = CreateMessageBox(1, 0);
    box->setText(QStringLiteral("Memory usage"), FixedMessageText(d->MemoryReport().join("\r\n")));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    // Every line of the report shows (a line too wide is cut on its own).
    const TQuilLabel *body = box->labels().first();
    const QStringList cut = body->EndEllipsisLines(body->size());
    // Passes when no line is cut, or when the count of cut lines equals the report's line count.
    EXPECT_TRUE(cut.isEmpty() || cut.size() == d->MemoryReport().size()) << cut.join(u'|').toStdString();
    box->grab().save(Shot("diag_memory_report.png"));
}

TEST_F(DiagnosticsForm, TestExceptionReachesTheHandlerAndTheProgramGoesOn)
{
    dialogs.clear();
    // The thrown std::runtime_error reaches the unexpected error box through the dialog hook, not
    // through Steps.Message. It is waited for, not checked at once.
    ASSERT_TRUE(form->Actions().Execute(QStringLiteral("aException")));
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.isEmpty(); }));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].caption, "Plendo unexpected error");
    ASSERT_EQ(dialogs[0].args.size(), 1);
    EXPECT_EQ(dialogs[0].args[0], "std::runtime_error: Test exception");
    EXPECT_TRUE(LogText().contains("Exception: std::runtime_error: Test exception"));
    EXPECT_TRUE(form->isVisible());
    // The form still runs commands after the error: one more report lands in boxes.
    EXPECT_TRUE(form->Actions().Execute(QStringLiteral("aWindowInfo")));
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(DiagnosticsForm, IdlePreparesOneCloneAndShowsTheReadOut)
{
    // A hidden template registered for two clones. The first wait checks that a clone is made
    // while the loop idles, the second that both end up pooled.
    QWidget templ(form.get());
    templ.setObjectName(QStringLiteral("tIdleTemplate"));
    templ.hide();
    RegisterTemplate(&templ, 2);
    const int idles = d->IdleCount();
    ASSERT_TRUE(WaitBlocking([&] { return TemplateClonesMade(&templ) >= 1; }));
    EXPECT_GT(d->IdleCount(), idles);
    ASSERT_TRUE(WaitBlocking([&] { return TemplateClonesMade(&templ) == 2; }));
    EXPECT_EQ(TemplateClonesPooled(&templ), 2);

    form->Reactions().showLiveMemoryStatus = true;
    d->ShowLiveMemoryStatus(true);
    // Three lines of the form "x: n/n" and a final number, separated by CRLF.
    const QRegularExpression readOut("^s: \\d+/\\d+\r\nm: \\d+/\\d+\r\nt: \\d+/\\d+\r\n\\d+$");
    ASSERT_TRUE(WaitBlocking([&] { return readOut.match(d->blMemoryStatus->text()).hasMatch(); }))
        << d->blMemoryStatus->text().toStdString();
    EXPECT_TRUE(d->pLiveMemoryStatus->isVisible());
    // Clears the map's pixmap, so a non-null pixmap afterwards can only come from the click.
    d->iCacheMap->setPixmap(QPixmap());
    QTest::mouseClick(d->iCacheMap, Qt::LeftButton);
    EXPECT_FALSE(d->iCacheMap->pixmap().isNull()) << "a click draws the map anew";
    // Drops the clones before the local template is destroyed at the end of the test.
    ClearTemplateClones(&templ);
}

TEST_F(DiagnosticsForm, FileViewerShowsFilesOfTheLayeredContent)
{
    MainScreenWithInfo();
    QList<bool> styles;
    QString pick;
    // Records the dialog style asked for and returns whatever pick holds at that moment.
    d->Steps.ChooseFile = [&](bool newStyle) {
        styles << newStyle;
        return pick;
    };
    // An entry of a content container (no such file on disk).
    pick = DemoRun() + QStringLiteral("/Info/BiteFront.html");
    ASSERT_FALSE(QFileInfo::exists(pick));
    form->Actions().Execute(QStringLiteral("aViewFile"));
    ASSERT_TRUE(WaitUntil([&] { return d->mFile->isVisible(); }));
    EXPECT_TRUE(d->mFile->toPlainText().contains("<html", Qt::CaseInsensitive));
    // A file on disk under the base folder.
    pick = DemoRun() + QStringLiteral("/Presentations/GettingStarted.html");
    form->Actions().Execute(QStringLiteral("aViewFile"));
    EXPECT_FALSE(d->mFile->isHidden());
    // Compares the text with carriage returns removed and the file's trailing whitespace trimmed.
    EXPECT_EQ(d->mFile->toPlainText().replace("\r", ""),
              QString::fromUtf8(testsupport::readFile(pick)).replace("\r", "").trimmed());
    // Nothing picked, or a name found nowhere: the memo goes.
    pick = DemoRun() + QStringLiteral("/Info/None.html");
    form->Actions().Execute(QStringLiteral("aViewFile"));
    EXPECT_TRUE(d->mFile->isHidden());
    // The Old dialog mode makes the fourth choice ask for the old style, so four calls record
    // true, true, true, false.
    form->Reactions().setFileDialogMode(QStringLiteral("Old"));
    pick.clear();
    form->Actions().Execute(QStringLiteral("aViewFile"));
    EXPECT_EQ(styles, (QList<bool>{true, true, true, false}));
}

TEST_F(DiagnosticsForm, MovieDebugPanelFollowsItsAction)
{
    Action("aMovieDebugInfo")->setChecked(true);
    form->Actions().RunHandler(Action("aMovieDebugInfo"));
    EXPECT_TRUE(d->pMovieDebug->isVisible());
    Action("aMovieDebugInfo")->setChecked(false);
    form->Actions().RunHandler(Action("aMovieDebugInfo"));
    EXPECT_TRUE(d->pMovieDebug->isHidden());
}

// The usage data viewer over the form's own statistics file, as the program opens it.
TEST_F(DiagnosticsForm, UsageViewerShotAndStoredPlace)
{
    FakeStatistics stats;
    stats.document = QStringLiteral(
        "<STATS MARKER=\"Val-\" BASE=\"100\"><DATES DATESTART=\"2026/12/01 08:00:00\"/>"
        "<DATA aPlay=\"12\" x-1=\"Search: chew=4\" x-2=\"Menu: Full Screen=2\" Val-7=\"9\" x-4=\"Search: a=b=1\"/></STATS>");
    {
        TfUsageData viewer(form.get());
        viewer.bcs = &stats;
        viewer.rc = &form->rcMain();
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        // The statistics document's entries give six rows.
        ASSERT_EQ(viewer.sgData->rowCount(), 6);
        EXPECT_EQ(viewer.sgData->item(2, 0)->text(), "Search: chew");
        // "Search: a=b=1" splits at its last equals sign: the name is "Search: a=b" and the count
        // is 1.
        EXPECT_EQ(viewer.sgData->item(5, 0)->text(), "Search: a=b");
        EXPECT_EQ(viewer.sgData->item(5, 1)->text(), "1");
        viewer.grab().save(Shot("diag_usage_viewer.png"));
        // The size is resized before accept and read back after the viewer is destroyed at the
        // closing brace, so the stored place must already hold 400x420.
        viewer.resize(400, 420);
        viewer.accept();
    }
    EXPECT_EQ(form->rcMain().GetLocation("fUsageData", QRect()).size(), QSize(400, 420));
}

} // namespace
