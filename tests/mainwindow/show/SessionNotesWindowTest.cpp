// The real notes window under the session record (offscreen): refilling a visible window for
// another item hands the unsaved edits over first; freeing it (its mode option changed) keeps them;
// the user's own title is shown again and kept when the window opens anew.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "BoxDismissal.h"
#include "QuilTimer.h"
#include "RichText.h"
#include "SessionFormBinding.h"
#include "SessionNotesDialog.h"
#include "SessionTestSupport.h"
#include "UserData.h"

namespace {

using namespace sessiontest;

class IdleTimer final : public TTickTimer {
public:
    void Start(int ms) override { active = true; interval = ms; }
    void SetInterval(int ms) override { interval = ms; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    int Interval() const override { return interval; }
    bool active = false;
    int interval = 0;
};

class SessionNotesWindowTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        options["ModelessSessionNotes"] = "True";
        options["RecordUnplayed"] = "True";
        s.Host.NewNotesWindow = [this](bool modeless) {
            return MakeSessionNotesWindow(s, nullptr, modeless, nullptr, nullptr, std::make_unique<IdleTimer>());
        };
        for (const char *name : {"a", "b"}) {
            s.NewSessionEntry(Movie(QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral(".mp4")));
            entries << record->GetElement(record->ElementCount() - 1);
        }
    }

    static TfSessionNotes *Window()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *notes = qobject_cast<TfSessionNotes *>(w))
                return notes;
        return nullptr;
    }

    // The plain text of the notes the overlay holds for an item ("" when none).
    QString StoredNotes(const QString &name) const
    {
        for (TXMLElement *e : overlay->Elements())
            if (e->GetAttribute(QStringLiteral("Name")) == name)
                return richtext::RtfPlainText(e->ValueFromSubElement(QStringLiteral("NOTES"))).trimmed();
        return QString();
    }

    QList<TXMLElement *> entries;
};

TEST_F(SessionNotesWindowTest, RefillingForAnotherItemHandsTheUnsavedEditsOverFirst)
{
    s.EditSessionNotes(entries[0], false);
    TfSessionNotes *w = Window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->isVisible());
    QTest::keyClicks(w->reSessionNotes, QStringLiteral("Note for a"));
    EXPECT_EQ(StoredNotes("a"), "");

    s.EditSessionNotes(entries[1], false);
    EXPECT_EQ(StoredNotes("a"), "Note for a");
    EXPECT_EQ(w->subjectXML, entries[1]);
    EXPECT_EQ(w->reSessionNotes->toPlainText(), "");
    EXPECT_FALSE(w->hasChanged());

    // Back to a: its notes are there to edit.
    s.EditSessionNotes(entries[0], false);
    EXPECT_EQ(w->reSessionNotes->toPlainText().trimmed(), "Note for a");
    EXPECT_FALSE(w->hasChanged());
}

TEST_F(SessionNotesWindowTest, FreeingTheWindowWhenItsModeChangesKeepsItsEdits)
{
    s.EditSessionNotes(entries[1], false);
    TfSessionNotes *w = Window();
    ASSERT_TRUE(w);
    QTest::keyClicks(w->reSessionNotes, QStringLiteral("Typed before the switch"));
    s.FreeNotesWindow();
    EXPECT_FALSE(s.formSessionNotes);
    EXPECT_FALSE(Window()) << "the window itself is freed";
    EXPECT_EQ(StoredNotes("b"), "Typed before the switch");
}

// The default title is the catalogue's own name; the title box shows the user's. Compared through
// the overlay, the user's title was its own default and was deleted by the next opening.
TEST_F(SessionNotesWindowTest, TheUsersOwnTitleIsShownAndKeptWhenTheWindowOpensAgain)
{
    TXMLElement catalogue(QStringLiteral("MOVIE"));
    catalogue.SetAttribute(QStringLiteral("Name"), QStringLiteral("a"));
    catalogue.SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Catalogue a"));
    catalogue.SetAttribute(QStringLiteral("NOTES"), QStringLiteral("Provided for a"));
    s.Host.CatalogueElement = [&](const TXMLElement *item) { return item->GetAttribute(QStringLiteral("Name")) == "a" ? &catalogue : nullptr; };
    s.Host.Realize = [](const TXMLElement *xml, const QString &tag, bool) { return xml->GetAttribute(tag); };
    // As the user data answers: the overlay's value first, else the catalogue's.
    s.Host.IndirectAttribute = [&](const TXMLElement *xml, const QString &tag) {
        if (const TXMLElement *own = TUserData::XMLFromParallel(overlay.get(), xml, false, 0); own && !own->GetAttribute(tag).isEmpty())
            return own->GetAttribute(tag);
        return catalogue.GetAttribute(tag);
    };
    auto userTitle = [&] {
        const TXMLElement *own = TUserData::XMLFromParallel(overlay.get(), entries[0], false, 0);
        return own ? own->GetAttribute(QStringLiteral("DISPLAYNAME")) : QStringLiteral("(no overlay)");
    };

    s.EditSessionNotes(entries[0], false);
    TfSessionNotes *w = Window();
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(w->lNoteTitle->text().toStdString(), "Catalogue a");
    EXPECT_EQ(w->eCustomTitle->text().toStdString(), "");
    w->eCustomTitle->setText(QStringLiteral("Your Title"));
    w->aCloseExecute();
    EXPECT_EQ(userTitle().toStdString(), "Your Title");

    for (int opening = 0; opening < 2; ++opening) {
        s.EditSessionNotes(entries[0], false);
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->lNoteTitle->text().toStdString(), "Catalogue a") << opening;
        EXPECT_EQ(w->eCustomTitle->text().toStdString(), "Your Title") << opening;
        EXPECT_FALSE(w->hasChanged()) << opening;
        w->aCloseExecute();
        EXPECT_EQ(userTitle().toStdString(), "Your Title") << "closing without a change keeps it, opening " << opening;
    }

    // The catalogue's own name typed again is no title of the user's.
    s.EditSessionNotes(entries[0], false);
    w->eCustomTitle->setText(QStringLiteral("Catalogue a"));
    w->aCloseExecute();
    EXPECT_EQ(userTitle().toStdString(), "(no overlay)") << "no notes and no title of the user's: the overlay element goes";
}

TEST_F(SessionNotesWindowTest, AModalWindowsCancelledEditsAreNotHandedOverLater)
{
    options["ModelessSessionNotes"] = "False";
    bool typed = false;
    QTimer::singleShot(0, [&] {
        TfSessionNotes *w = Window();
        ASSERT_TRUE(w && w->isVisible());
        w->reSessionNotes->setPlainText(QStringLiteral("cancelled"));
        typed = true;
        w->aCancelExecute();
    });
    s.EditSessionNotes(entries[0], false);
    ASSERT_TRUE(typed);
    EXPECT_FALSE(Window()->isVisible());
    s.AcceptPendingNotes();
    EXPECT_EQ(StoredNotes("a"), "");
}

// A request to end the program closes the open boxes: the modal notes window hands over what was
// typed, as the modeless one does at a close, and its wait ends before anything frees it.
TEST_F(SessionNotesWindowTest, AnEndRequestHandsTheModalWindowsTypingOverAndEndsItsWait)
{
    options["ModelessSessionNotes"] = "False";
    bool typed = false;
    QTimer::singleShot(0, [&] {
        TfSessionNotes *w = Window();
        ASSERT_TRUE(w && w->isVisible());
        QTest::keyClicks(w->reSessionNotes, QStringLiteral("Typed before the end"));
        typed = true;
        boxes::CloseOpenBoxes();
        EXPECT_EQ(TFramelessDialog::ModalWaits(), 1) << "ended, not yet returned";
    });
    s.EditSessionNotes(entries[0], false);
    ASSERT_TRUE(typed);
    EXPECT_EQ(TFramelessDialog::ModalWaits(), 0);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_EQ(StoredNotes("a").toStdString(), "Typed before the end");
    s.FreeNotesWindow();
    EXPECT_FALSE(Window());
}

// A request to end gives up waiting for a modal wait after a while (a wait held by a loop inside
// it that no box closing ends): the close then frees the window while its wait is still on the
// stack. The wait ends with the window, touching nothing of it, and the typed note is kept.
TEST_F(SessionNotesWindowTest, FreeingTheModalWindowDuringItsWaitEndsTheWait)
{
    options["ModelessSessionNotes"] = "False";
    // A wait nobody ends would hold the test: the close's end of every loop comes instead.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    giveUp.start(20000);
    bool freed = false;
    QTimer::singleShot(0, [&] {
        TfSessionNotes *w = Window();
        ASSERT_TRUE(w && w->isVisible());
        QTest::keyClicks(w->reSessionNotes, QStringLiteral("Typed before the end"));
        s.FreeNotesWindow();
        freed = true;
    });
    s.EditSessionNotes(entries[0], false);
    EXPECT_TRUE(giveUp.isActive()) << "the wait ended with its window";
    giveUp.stop();
    ASSERT_TRUE(freed);
    EXPECT_EQ(TFramelessDialog::ModalWaits(), 0);
    EXPECT_FALSE(Window());
    EXPECT_EQ(StoredNotes("a").toStdString(), "Typed before the end");
}

} // namespace
