// The real notes window under the session record (offscreen): refilling a visible window for
// another item hands the unsaved edits over first; freeing it (its mode option changed) keeps them.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "QuilTimer.h"
#include "RichText.h"
#include "SessionFormBinding.h"
#include "SessionNotesDialog.h"
#include "SessionTestSupport.h"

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

} // namespace
