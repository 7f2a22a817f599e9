// The session dialogs in the real program, driven as a user does: Alt+S names the new session in
// the title dialog, a tile is shown, Ctrl+N writes a note for it in the notes window and Ctrl+Enter
// hands it over; after an orderly close the user data holds the START marker with that title and
// the item's notes in the notes overlay, and the log names neither dialog as a missing step. A
// request to end (SIGTERM, as a second plain start sends it) while a dialog is open closes the
// program in order: a note typed in the modal notes window is kept, a session the title dialog
// had not named yet is not. The modeless window's auto-save reaches the disk before a crash, also
// while the typing goes on.
#include <cstdio>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "RichText.h"
#include "XML.h"

namespace {

// The program's visible windows whose title is exactly that one (a name search of xdotool also
// lists windows whose own title differs).
QStringList WindowsNamed(const ProgramRun &run, const QString &title)
{
    QStringList named;
    const QStringList all = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(run.process->processId()), QStringLiteral("--name"), title})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &w : all)
        if (ProgramRun::Xdotool({QStringLiteral("getwindowname"), w}) == title)
            named << w;
    return named;
}

// The window with that title once it is up; empty when none came.
QString WindowNamed(const ProgramRun &run, const QString &title)
{
    QStringList found;
    WaitUntil([&] { return !(found = WindowsNamed(run, title)).isEmpty(); }, 60000);
    return found.value(0);
}


// Keys typed into a window of the program, focused first.
void TypeInto(const QString &window, const QString &text, const QString &finalKey)
{
    ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--window"), window, QStringLiteral("--delay"),
                         QStringLiteral("40"), text});
    // Sent only while the window still holds the focus (else the caller types again).
    if (ProgramRun::Xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == window)
        ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, finalKey});
}

// Types text and the final key into the dialog with that title until it closes. Without a window
// manager the main window may take the input focus back while it settles (after showing an item,
// or on a loaded machine after the dialog came up); the keys then go there: the text is typed again
// over a selection of the whole box until the dialog kept the focus throughout, at most five times.
// shot: a screenshot's name after the first attempt (none when empty).
bool TypeUntilClosed(const ProgramRun &run, const QString &window, const QString &title, const QString &text,
                     const QString &finalKey, const QString &shot = {})
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+a")});
        TypeInto(window, text, finalKey);
        if (attempt == 0 && !shot.isEmpty())
            ProgramRun::Shot(shot);
        if (WaitUntil([&] { return WindowsNamed(run, title).isEmpty(); }, 15000))
            return true;
    }
    return false;
}

// The user data as the program left it; the RECORDING and USERNOTES sections.
struct StoredData {
    explicit StoredData(const QString &file)
    {
        doc.XMLFromFile(file);
        TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
        record = root ? root->FirstElement(QStringLiteral("RECORDING")) : nullptr;
        overlay = root ? root->FirstElement(QStringLiteral("USERNOTES")) : nullptr;
    }
    // The plain text of the notes the overlay holds for an item ("" when none).
    QString NotesOf(const QString &item) const
    {
        if (overlay)
            for (TXMLElement *e : overlay->Elements())
                if (e->GetAttribute(QStringLiteral("Name")).compare(item, Qt::CaseInsensitive) == 0)
                    return richtext::RtfPlainText(e->ValueFromSubElement(QStringLiteral("NOTES"))).trimmed();
        return QString();
    }
    int Starts() const
    {
        int n = 0;
        if (record)
            for (TXMLElement *e : record->Elements())
                n += e->Name() == QStringLiteral("SESSIONMARKER") && e->GetAttribute(QStringLiteral("MARKTYPE")) == QStringLiteral("START");
        return n;
    }
    TXML doc;
    TXMLElement *record = nullptr;
    TXMLElement *overlay = nullptr;
};

// The plain text of an item's notes in the user data on disk ("" while it holds none, or cannot
// be read yet).
QString NoteOnDisk(const ProgramRun &run, const QString &item)
{
    try {
        return StoredData(run.UserFile()).NotesOf(item);
    } catch (...) {
        return QString();
    }
}

// Shows the first animation tile; its item's name (empty when it was not shown).
QString ShowFirstTile(ProgramRun &run)
{
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    if (!run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from) || !run.WaitLog(QStringLiteral("AdjustMainArea End"), from))
        return QString();
    from = run.Log().size();
    if (!run.ClickTile(kFirstTileX, kFirstTileY, from) || !run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from))
        return QString();
    return run.Log().mid(from).split(QStringLiteral("\r\n")).filter(QStringLiteral("iDropClick: ")).value(0)
        .section(QStringLiteral("iDropClick: "), 1).section(u'\\', -1);
}

// Asks the program to end as the system (or a second plain start) does, and waits for it.
void EndBySignal(ProgramRun &run)
{
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit) << "crashed";
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Last line"))) << run.Log().right(3000).toStdString();
}

TEST(SessionDialogsEndToEnd, ATitleAndANoteTypedInTheDialogsAreInTheUserData)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();

    // Alt+S: the title dialog names the new session.
    const QString title = QStringLiteral("Client Ann Example");
    run.Key(QStringLiteral("alt+s"));
    const QString dialog = WindowNamed(run, QStringLiteral("Record Plendo Session"));
    if (dialog.isEmpty())
        ProgramRun::Shot(QStringLiteral("session_e2e_no_title_dialog.png"));
    ASSERT_FALSE(dialog.isEmpty()) << run.Log().toStdString();
    ProgramRun::Shot(QStringLiteral("session_e2e_title_dialog.png"));
    ASSERT_TRUE(TypeUntilClosed(run, dialog, QStringLiteral("Record Plendo Session"), title, QStringLiteral("Return")));

    // A tile is shown.
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    from = run.Log().size();
    ASSERT_TRUE(run.ClickTile(kFirstTileX, kFirstTileY, from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
    const QString clicked = run.Log().mid(from).split(QStringLiteral("\r\n")).filter(QStringLiteral("iDropClick: ")).value(0)
                                .section(QStringLiteral("iDropClick: "), 1).section(u'\\', -1);
    ASSERT_FALSE(clicked.isEmpty());

    // Ctrl+N: a note for it, handed over with Ctrl+Enter.
    const QString note = QStringLiteral("Discussed at home");
    run.Key(QStringLiteral("ctrl+n"));
    const QString notes = WindowNamed(run, QStringLiteral("Plendo Session Notes"));
    ASSERT_FALSE(notes.isEmpty()) << run.Log().mid(from).toStdString();
    const bool closed = TypeUntilClosed(run, notes, QStringLiteral("Plendo Session Notes"), note, QStringLiteral("ctrl+Return"),
                                        QStringLiteral("session_e2e_after_notes.png"));
    if (!closed)
        ProgramRun::Shot(QStringLiteral("session_e2e_notes_stuck.png"));
    ASSERT_TRUE(closed) << "session_e2e_notes_stuck.png\n" << run.Log().mid(from).toStdString();

    // An orderly close saves the user data.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
    const QString log = run.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("Seam: SessionTitleDialog"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Seam: SessionNotesWindow"))) << log.toStdString();

    TXML doc;
    ASSERT_NO_THROW(doc.XMLFromFile(run.UserFile()));
    TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
    ASSERT_NE(root, nullptr);
    TXMLElement *record = root->FirstElement(QStringLiteral("RECORDING"));
    ASSERT_NE(record, nullptr) << doc.XMLAsString().toStdString();
    bool started = false;
    for (TXMLElement *e : record->Elements())
        started |= e->Name() == QStringLiteral("SESSIONMARKER") && e->GetAttribute(QStringLiteral("MARKTYPE")) == QStringLiteral("START") &&
                   e->GetAttribute(QStringLiteral("TITLE")) == title;
    EXPECT_TRUE(started) << doc.XMLAsString().toStdString();

    TXMLElement *overlay = root->FirstElement(QStringLiteral("USERNOTES"));
    ASSERT_NE(overlay, nullptr) << doc.XMLAsString().toStdString();
    QString stored;
    for (TXMLElement *e : overlay->Elements())
        if (e->GetAttribute(QStringLiteral("Name")).compare(clicked, Qt::CaseInsensitive) == 0)
            stored = richtext::RtfPlainText(e->ValueFromSubElement(QStringLiteral("NOTES"))).trimmed();
    EXPECT_EQ(stored.toStdString(), note.toStdString()) << "item " << clicked.toStdString() << "\n" << doc.XMLAsString().toStdString();
}

// Starts the program with the notes window modeless or modal, shows the first tile's item and
// opens its notes window with Ctrl+N: the item's name and the window.
void OpenNotesOfTheFirstItem(ProgramRun &run, bool modeless, QString &item, QString &notes)
{
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start({QStringLiteral("--OPTION=ModelessSessionNotes=") + (modeless ? QStringLiteral("True") : QStringLiteral("False"))}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    item = ShowFirstTile(run);
    ASSERT_FALSE(item.isEmpty()) << run.Log().toStdString();
    run.Key(QStringLiteral("ctrl+n"));
    notes = WindowNamed(run, QStringLiteral("Plendo Session Notes"));
    ASSERT_FALSE(notes.isEmpty()) << run.Log().toStdString();
}

TEST(SessionDialogsEndToEnd, EndingWithTheModalNotesWindowOpenKeepsTheTypedNote)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    QString item, notes;
    ASSERT_NO_FATAL_FAILURE(OpenNotesOfTheFirstItem(run, false, item, notes));
    const QString note = QStringLiteral("Typed before the end");
    ASSERT_TRUE(ProgramRun::TypeShown(notes, note));
    ProgramRun::ShotOf(notes, QStringLiteral("session_e2e_modal_notes_typed.png"));

    EndBySignal(run);
    StoredData stored(run.UserFile());
    EXPECT_EQ(stored.NotesOf(item).toStdString(), note.toStdString()) << stored.doc.XMLAsString().toStdString();
}

// The modeless notes window saves by itself a moment after the typing stops: the note reaches the
// user data on disk while the window stays open, so a crash (kill -9) then loses nothing of it.
TEST(SessionDialogsEndToEnd, TheModelessWindowsAutoSaveReachesTheDiskBeforeACrash)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    QString item, notes;
    ASSERT_NO_FATAL_FAILURE(OpenNotesOfTheFirstItem(run, true, item, notes));
    const qsizetype from = run.Log().size();
    const QString note = QStringLiteral("Saved while typing");
    ASSERT_TRUE(ProgramRun::TypeShown(notes, note));
    auto storedNote = [&] { return NoteOnDisk(run, item); };
    const bool saved = WaitUntil([&] { return storedNote() == note; }, 60000);
    if (!saved)
        ProgramRun::ShotOf(notes, QStringLiteral("session_e2e_autosave_missing.png"));
    ASSERT_TRUE(saved) << "session_e2e_autosave_missing.png\n" << run.Log().mid(from).toStdString();
    // The auto-save's hand-over leaves the window open (a close answers 2, "closing").
    EXPECT_TRUE(run.WaitLog(QStringLiteral("Session notes: result 0"), from)) << run.Log().mid(from).toStdString();
    EXPECT_FALSE(WindowsNamed(run, QStringLiteral("Plendo Session Notes")).isEmpty()) << "the window stays open";

    run.process->kill();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    StoredData stored(run.UserFile());
    EXPECT_EQ(stored.NotesOf(item).toStdString(), note.toStdString()) << stored.doc.XMLAsString().toStdString();
}

// Typed steadily (a word every half second or so, never a pause of the auto-save's interval), the
// notes reach the disk while the typing goes on: a crash (kill -9) in the middle of it loses at
// most the last few seconds.
TEST(SessionDialogsEndToEnd, NotesTypedSteadilyReachTheDiskWhileTheTypingGoesOn)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    QString item, notes;
    ASSERT_NO_FATAL_FAILURE(OpenNotesOfTheFirstItem(run, true, item, notes));
    auto storedNote = [&] { return NoteOnDisk(run, item); };
    const qsizetype from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), notes});
    QString typed;        // what was typed so far
    QString onDisk;       // the note as the user file holds it
    int wordsWhenSaved = 0;
    for (int n = 1; n <= 80 && wordsWhenSaved == 0; ++n) {
        // The main window may take the focus back while the window settles (no window manager).
        if (ProgramRun::Xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) != notes)
            ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), notes});
        const QString word = QStringLiteral("w%1 ").arg(n);
        ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), word});
        typed += word;
        QTest::qWait(300); // the pace of the typing, not a wait for the program
        onDisk = storedNote();
        if (onDisk.startsWith(QStringLiteral("w1 ")))
            wordsWhenSaved = n;
    }
    ProgramRun::ShotOf(notes, QStringLiteral("session_e2e_steady_typing.png"));
    ASSERT_GT(wordsWhenSaved, 0) << "nothing of " << typed.size() << " characters typed steadily reached the disk\n"
                                 << run.Log().mid(from).toStdString();
    std::printf("steady typing: on the disk after %d words (%lld characters)\n", wordsWhenSaved, static_cast<long long>(typed.size()));
    // A few more words, then the crash in the middle of the typing.
    for (int n = wordsWhenSaved + 1; n <= wordsWhenSaved + 3; ++n)
        ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("w%1 ").arg(n)});
    run.process->kill();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    const QString kept = storedNote();
    EXPECT_TRUE(kept.startsWith(onDisk.trimmed())) << "kept: " << kept.toStdString() << "\nseen saved: " << onDisk.toStdString();
}

TEST(SessionDialogsEndToEnd, EndingWithTheTitleDialogOpenLeavesNoUntitledSession)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    run.Key(QStringLiteral("alt+s"));
    ASSERT_FALSE(WindowNamed(run, QStringLiteral("Record Plendo Session")).isEmpty()) << run.Log().toStdString();

    EndBySignal(run);
    StoredData stored(run.UserFile());
    ASSERT_TRUE(stored.record) << stored.doc.XMLAsString().toStdString();
    EXPECT_EQ(stored.Starts(), 0) << stored.doc.XMLAsString().toStdString();
}

} // namespace
