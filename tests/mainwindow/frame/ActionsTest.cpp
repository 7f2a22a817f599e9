// The main form's action list: every action against the typed reference (actions.txt), and the one
// way every command runs, whatever triggers it: keys, menu items, image buttons and code.
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "MainActions.h"
#include "QuilImageButton.h"
#include "../form/FormWait.h"
#include "RecordingCounter.h"
#include "TestSupport.h"
#include "XLate.h"
#include "UsageCounter.h"

namespace {

// ---- The reference ------------------------------------------------------------------------------

struct TRefAction {
    // One reference entry: category comes from the last "[...]" header, caption, keys and hint
    // from a table row, and the int and bool fields stay 0 or false unless a keyed line names the
    // action.
    QString category, caption, hint, helpKeyword;
    QStringList keys;
    int tag = 0, helpContext = 0, group = 0;
    bool autoCheck = false;
};

struct TReference {
    // Keyed by action name, so the entries are sorted and a name repeated in the table still
    // yields one entry; order keeps the table's row sequence, repeats included.
    std::map<QString, TRefAction> actions;
    QStringList order;
    // Maps an action name to the extra keys the form adds later; one action may collect several.
    std::map<QString, QStringList> formKeys;
};

// Splits on spaces and drops empty pieces, so "aPlay  aStop" yields two names.
QStringList Words(const QString &s) { return s.split(u' ', Qt::SkipEmptyParts); }

// Reads line by line: blank and "#" lines are skipped, "[x]" sets the category for the rows after
// it, a "head: names" line without "|" sets one attribute, and every other line must be a
// four-cell row.
TReference ReadReference()
{
    TReference ref;
    // The path is built from the source-directory macro, so the reference is found whatever
    // directory the test runs from.
    QFile f(QStringLiteral(PLENDO_SOURCE_DIR "/tests/mainwindow/frame/actions.txt"));
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns a
    // value; an unreadable file yields an empty reference, which the count check in the test then
    // catches.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QString category;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Drops the first and last character, so "[Playback]" gives "Playback"; the closing
            // bracket itself is not checked.
            category = line.mid(1, line.size() - 2);
            continue;
        }
        const int colon = line.indexOf(QStringLiteral(": "));
        // A keyed line needs ": " after at least one character and no "|", so a table row whose
        // caption holds ": " is still read as a row.
        if (!line.contains(u'|') && colon > 0) {
            const QString head = line.left(colon), rest = line.mid(colon + 2);
            // Only the exact head "tag 1" is known; any other tag value falls through to the
            // unknown-line failure.
            if (head == QStringLiteral("tag 1")) {
                for (const QString &n : Words(rest))
                    ref.actions[n].tag = 1;
            } else if (head.startsWith(QStringLiteral("help context "))) {
                // mid(13) skips "help context ", so "help context 42: aPlay aStop" gives both
                // actions 42; a non-number gives 0.
                for (const QString &n : Words(rest))
                    ref.actions[n].helpContext = head.mid(13).toInt();
            } else if (head.startsWith(QStringLiteral("help keyword "))) {
                // The head names a single action and the whole rest becomes its keyword, spaces
                // included.
                ref.actions[head.mid(13)].helpKeyword = rest;
            } else if (head.startsWith(QStringLiteral("group "))) {
                for (const QString &n : Words(rest))
                    ref.actions[n].group = head.mid(6).toInt();
            } else if (head == QStringLiteral("auto-check")) {
                for (const QString &n : Words(rest))
                    ref.actions[n].autoCheck = true;
            } else if (head == QStringLiteral("form keys")) {
                for (const QString &pair : Words(rest))
                    ref.formKeys[pair.section(u'=', 0, 0)].append(pair.section(u'=', 1));
            } else {
                // ADD_FAILURE lets parsing go on, so one run reports every bad line.
                ADD_FAILURE() << "unknown line " << line.toStdString();
            }
            continue;
        }
        const QStringList cells = line.split(u'|');
        // A wrong cell count is reported, but value() returns an empty string for a missing cell,
        // so the row is still stored.
        EXPECT_EQ(cells.size(), 4) << line.toStdString();
        const QString name = cells.value(0).trimmed();
        // operator[] merges with attributes that keyed lines set before or after this row,
        // whatever their order in the file.
        TRefAction &a = ref.actions[name];
        a.category = category;
        a.caption = cells.value(1).trimmed();
        // Keys are comma-separated: "Ctrl+P, P" gives two keys and an empty cell gives none.
        for (const QString &k : cells.value(2).split(u',')) {
            if (!k.trimmed().isEmpty())
                a.keys.append(k.trimmed());
        }
        a.hint = cells.value(3).trimmed();
        // Each row appends its name, so a duplicated row shows twice here but once in actions, and
        // the list comparison below fails.
        ref.order.append(name);
    }
    return ref;
}

TEST(ActionListTest, EveryActionAsTheReferenceStatesIt)
{
    QWidget form;
    TMainActions al(&form);
    const TReference ref = ReadReference();
    // A fixed count, so a truncated or unread reference fails here instead of passing with nothing
    // to compare.
    ASSERT_EQ(ref.order.size(), 86);
    // Keyed lines also create entries, so a name that only a keyed line mentions makes actions
    // larger than order.
    EXPECT_EQ(ref.actions.size(), size_t(ref.order.size())) << "a list names an action no category has";

    QStringList names;
    for (QAction *a : al.Actions())
        names.append(a->objectName());
    // Compared as ordered lists, so the list's sequence must match the table's row order, not just
    // the set of names.
    EXPECT_EQ(names, ref.order) << "the list holds exactly the reference's actions, in its order";

    for (const auto &[name, r] : ref.actions) {
        SCOPED_TRACE(name.toStdString());
        QAction *a = al.Action(name);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->parent(), &form);
        // Shortcuts of an action reach the user only while the action belongs to a shown widget,
        // hence the form's own action list.
        EXPECT_TRUE(form.actions().contains(a)) << "its keys work in the form's window";
        EXPECT_EQ(a->property(kActionCategory).toString(), r.category);
        EXPECT_EQ(a->text(), r.caption);
        QStringList keys;
        for (const QKeySequence &k : a->shortcuts())
            keys.append(k.toString(QKeySequence::PortableText));
        QStringList expectedKeys;
        for (const QString &k : r.keys)
            expectedKeys.append(QKeySequence::fromString(k, QKeySequence::PortableText).toString(QKeySequence::PortableText));
        EXPECT_EQ(keys, expectedKeys);
        // An empty hint cell means "not checked", not "no tooltip".
        if (!r.hint.isEmpty()) {
            EXPECT_EQ(a->toolTip(), r.hint);
        }
        EXPECT_TRUE(a->statusTip().isEmpty());
        EXPECT_EQ(a->property(kActionTag).toInt(), r.tag);
        EXPECT_EQ(a->property("Tag").toInt(), r.tag) << "as the controls read a Tag";
        EXPECT_EQ(a->property(kActionHelpContext).toInt(), r.helpContext);
        EXPECT_EQ(a->property(kActionHelpKeyword).toString(), r.helpKeyword);
        EXPECT_EQ(a->property(kActionGroupIndex).toInt(), r.group);
        // Group 0 means no group, so the action must not belong to any QActionGroup.
        EXPECT_EQ(a->actionGroup(), r.group ? al.Group(r.group) : nullptr);
        EXPECT_EQ(a->property(kActionAutoCheck).toBool(), r.autoCheck);
        EXPECT_EQ(a->isCheckable(), r.autoCheck || r.group != 0) << "a mark only where one can be shown";
        EXPECT_FALSE(a->isChecked());
    }
    // ExclusiveOptional lets the checked member of these groups be unchecked, leaving none
    // checked; MarksOfGroupOneActions relies on this.
    for (int g : {1, 2, 8, 9}) {
        ASSERT_TRUE(al.Group(g)) << g;
        EXPECT_EQ(al.Group(g)->exclusionPolicy(), QActionGroup::ExclusionPolicy::ExclusiveOptional) << g;
    }

    // The keys the form adds at the end of its creation.
    al.AddSecondaryShortcuts();
    // After AddSecondaryShortcuts, each listed key must be present exactly once, so adding a key
    // the table already gave must not duplicate it.
    for (const auto &[name, keys] : ref.formKeys) {
        QStringList have;
        for (const QKeySequence &k : al.Action(name)->shortcuts())
            have.append(k.toString(QKeySequence::PortableText));
        for (const QString &k : keys)
            EXPECT_EQ(have.count(QKeySequence::fromString(k, QKeySequence::PortableText).toString(QKeySequence::PortableText)), 1)
                << name.toStdString() << " " << k.toStdString();
    }
}

TEST(ActionListTest, CaptionsAndHintsGoThroughTheTranslatorKeysStay)
{
    QTemporaryDir tmp;
    testsupport::EnvScope env;
    // Points the configuration directory into the temporary folder, so no configuration outside
    // the test takes part.
    env.Set("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")));
    // Both aPlay items carry the action as their component: the one with the caption as base
    // replaces the text, the other the tooltip; the aFind item has no component and is matched by
    // its base alone. "&amp;" yields a literal "&", which marks the mnemonic.
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath(QStringLiteral("Plendo.X")),
                                       "<?xml version=\"1.0\"?>\r\n<XLATE>\r\n"
                                       "<ITEM COMPONENT=\"aPlay\" BASE=\"Play\" TARGET=\"Abspielen\"/>\r\n"
                                       "<ITEM COMPONENT=\"aPlay\" BASE=\"Play animation\" TARGET=\"Animation abspielen\"/>\r\n"
                                       "<ITEM BASE=\"aFind\" TARGET=\"&amp;Suchen\"/>\r\n"
                                       "</XLATE>\r\n"));
    QWidget form;
    form.setObjectName(QStringLiteral("fPlendo"));
    TMainActions al(&form);
    // Captured before translation to show that the translator leaves shortcuts alone.
    const QList<QKeySequence> keys = al["aPlay"]->shortcuts();
    TXlate xlate;
    xlate.SetXlateFileStem(tmp.filePath(QStringLiteral("Plendo")));
    xlate.Xlate(&form);
    EXPECT_EQ(al["aPlay"]->text(), QStringLiteral("Abspielen"));
    EXPECT_EQ(al["aPlay"]->toolTip(), QStringLiteral("Animation abspielen"));
    EXPECT_EQ(al["aPlay"]->shortcuts(), keys);
    EXPECT_EQ(al["aSearch"]->text(), QStringLiteral("&Suchen")) << "the caption \"aFind\" shows until translated";
    // No item names Loop, so the caption stays as built.
    EXPECT_EQ(al["aLoop"]->text(), QStringLiteral("Loop"));
}

// ---- Running commands ---------------------------------------------------------------------------

class ActionRunTest : public ::testing::Test {
protected:
    // Every action except aMenuAbout gets a handler that records its name and the command's
    // component; aMenuAbout is left unbound for UnboundHandlerIsReportedAndCounted.
    void SetUp() override
    {
        form.resize(400, 300);
        al = std::make_unique<TMainActions>(&form);
        counter = std::make_unique<TRecordingCounter>(&counted);
        // The tests read counted to see which commands were counted and how often.
        al->Counter = [this] { return counter.get(); };
        al->Unbound = [this](const QString &name) { unbound.append(name); };
        for (QAction *a : al->Actions()) {
            if (a->objectName() != QStringLiteral("aMenuAbout"))
                al->Bind(a->objectName(), [this, a](QObject *sender) {
                    // Every path must pass the action itself as the sender, whatever triggered it.
                    EXPECT_EQ(sender, a);
                    ran.append(a->objectName());
                    components.append(al->ActionComponent());
                });
        }
        search = new QLineEdit(&form);
        search->setGeometry(10, 10, 150, 24);
        button = new TQuilImageButton(&form);
        button->setGeometry(200, 10, 40, 40);
        // Binds the image button to aPlay, so a click on it is one more way to run the command.
        button->SetAction(al->Action(QStringLiteral("aPlay")));
        menu = new QMenu(&form);
        al->AddSecondaryShortcuts();
        form.show();
        // The window must be active and focused for QTest key clicks on the form to reach
        // window-level shortcuts.
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.setFocus();
    }
    void TearDown() override
    {
        // counter is declared after al and so would be destroyed first; resetting al here keeps
        // its Counter hook from outliving the counter it returns.
        al.reset();
    }

    QAction *A(const char *name) const { return al->Action(QString::fromLatin1(name)); }
    // unbound is left alone; only UnboundHandlerIsReportedAndCounted reads it.
    void Reset()
    {
        ran.clear();
        counted.clear();
        components.clear();
    }
    // Chooses the action from a popup menu with the mouse.
    void ChooseFromMenu(QAction *a)
    {
        // A menu does not list a hidden action.
        if (!a->isVisible())
            return;
        // One menu is reused: clearing it first keeps exactly one item, whose geometry the click
        // relies on.
        menu->clear();
        menu->addAction(a);
        menu->popup(form.mapToGlobal(QPoint(20, 60)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        // A disabled item leaves the menu open.
        if (!a->isEnabled())
            menu->hide();
        // Up to 30 seconds for the menu to close, since a click on an item closes it only after
        // events are processed.
        ASSERT_TRUE(WaitUntil([&] { return !menu->isVisible(); }, 30000));
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&form, Qt::Key(key), mods); }

    // The edit, button and menu are children of this window, which owns and destroys them.
    QMainWindow form;
    std::unique_ptr<TMainActions> al;
    std::unique_ptr<TRecordingCounter> counter;
    QStringList ran, counted, unbound;
    QList<QObject *> components;
    QLineEdit *search = nullptr;
    TQuilImageButton *button = nullptr;
    QMenu *menu = nullptr;
};

TEST_F(ActionRunTest, EveryTriggerRunsAndCountsPlayOnce)
{
    // Each trigger runs on its own after Reset, and must run and count aPlay exactly once, so no
    // path may fire the handler or the counter twice.
    const std::pair<const char *, std::function<void()>> triggers[] = {
        {"Ctrl+P", [&] { Key(Qt::Key_P, Qt::ControlModifier); }},
        {"P", [&] { Key(Qt::Key_P); }},
        {"Shift+F5", [&] { Key(Qt::Key_F5, Qt::ShiftModifier); }},
        {"play button", [&] { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"menu item", [&] { ChooseFromMenu(A("aPlay")); }},
        {"code", [&] { EXPECT_TRUE(al->Execute(QStringLiteral("aPlay"))); }},
    };
    for (const auto &[what, run] : triggers) {
        SCOPED_TRACE(what);
        Reset();
        run();
        EXPECT_EQ(ran, QStringList{QStringLiteral("aPlay")});
        EXPECT_EQ(counted, QStringList{QStringLiteral("aPlay")});
    }
    Reset();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(components, QList<QObject *>{button}) << "the button is the command's component";
    // After the command ends, the component is null again, so a later run from code sees none.
    EXPECT_EQ(al->ActionComponent(), nullptr);
}

TEST_F(ActionRunTest, DisabledOrHiddenActionNeitherRunsNorCounts)
{
    const std::pair<const char *, std::function<void(QAction *)>> states[] = {
        {"disabled", [](QAction *a) { a->setEnabled(false); }},
        {"hidden", [](QAction *a) { a->setVisible(false); }},
    };
    const std::pair<const char *, std::function<void()>> triggers[] = {
        {"key", [&] { Key(Qt::Key_P, Qt::ControlModifier); }},
        {"menu item", [&] { ChooseFromMenu(A("aPlay")); }},
        // The button follows the action; shown again by its owner, a click still must not run it.
        {"image button",
         [&] {
             // The button may follow the action into hidden or disabled; forcing it back shows
             // that the click path itself refuses to run.
             button->show();
             button->setEnabled(true);
             QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
         }},
        {"code", [&] { EXPECT_FALSE(al->Execute(A("aPlay"))); }},
        {"raw trigger", [&] { A("aPlay")->trigger(); }},
    };
    for (const auto &[state, set] : states) {
        for (const auto &[what, run] : triggers) {
            SCOPED_TRACE(std::string(state) + " " + what);
            QAction *play = A("aPlay");
            // The previous iteration left aPlay disabled or hidden, so both states are restored
            // before the next one is applied.
            play->setEnabled(true);
            play->setVisible(true);
            set(play);
            Reset();
            run();
            EXPECT_TRUE(ran.isEmpty());
            EXPECT_TRUE(counted.isEmpty());
        }
    }
    // A hidden auto-check action keeps its mark, and its group's checked action keeps its own.
    QAction *pictures = A("aViewPictures"), *albums = A("aViewAlbums");
    albums->setChecked(true);
    pictures->setVisible(false);
    Reset();
    pictures->trigger();
    EXPECT_FALSE(pictures->isChecked());
    EXPECT_TRUE(albums->isChecked());
    EXPECT_TRUE(counted.isEmpty());
}

TEST_F(ActionRunTest, TypingIntoAnEditRunsNoSingleKeyCommand)
{
    search->setFocus();
    // Focus moves through the event loop, so the test waits for it before typing.
    ASSERT_TRUE(WaitUntil([&] { return search->hasFocus(); }, 30000));
    QTest::keyClicks(search, QStringLiteral("pl"));
    EXPECT_EQ(search->text(), QStringLiteral("pl"));
    EXPECT_TRUE(ran.isEmpty()) << ran.join(u',').toStdString();
    EXPECT_TRUE(counted.isEmpty());
    // Its own keys with Ctrl still run the command.
    QTest::keyClick(search, Qt::Key_P, Qt::ControlModifier);
    // Ctrl+P is a chord, so it runs aPlay even while the edit has focus, unlike the plain "p"
    // typed above.
    EXPECT_EQ(counted, QStringList{QStringLiteral("aPlay")});
}

TEST_F(ActionRunTest, MarksOfGroupOneActions)
{
    QAction *anim = A("aViewAnimations"), *pictures = A("aViewPictures"), *none = A("aViewNone"),
            *pres = A("aViewPresentations");
    // An auto-check member takes the mark from the checked one; run again, it clears its own.
    al->Execute(anim);
    EXPECT_TRUE(anim->isChecked());
    al->Execute(pictures);
    EXPECT_TRUE(pictures->isChecked());
    EXPECT_FALSE(anim->isChecked());
    al->Execute(pictures);
    EXPECT_FALSE(pictures->isChecked());
    EXPECT_EQ(al->Group(1)->checkedAction(), nullptr);

    // aViewNone's mark is set by code only: however it is run, it keeps the mark it had, and
    // the group's checked action keeps its own.
    const std::pair<const char *, std::function<void()>> runs[] = {
        {"code", [&] { al->Execute(none); }},
        {"key", [&] { Key(Qt::Key_M, Qt::ControlModifier); }},
        {"menu item", [&] { ChooseFromMenu(none); }},
    };
    for (const auto &[what, run] : runs) {
        SCOPED_TRACE(what);
        // The first pass starts with none checked and expects the run to keep it; the second
        // checks pres, which clears none through the exclusive group, and expects the run not to
        // mark none again.
        none->setChecked(true);
        Reset();
        run();
        EXPECT_TRUE(none->isChecked());
        EXPECT_EQ(ran, QStringList{QStringLiteral("aViewNone")});
        EXPECT_EQ(counted, QStringList{QStringLiteral("aViewNone")});

        pres->setChecked(true);
        EXPECT_FALSE(none->isChecked());
        Reset();
        run();
        EXPECT_FALSE(none->isChecked());
        EXPECT_TRUE(pres->isChecked());
        EXPECT_EQ(counted, QStringList{QStringLiteral("aViewNone")});
    }
}

// Ctrl with "=", "+" or keypad "+" all run aFaster, and the keypad modifier must not stop a key
// from matching.
TEST_F(ActionRunTest, KeysBesideTheDigitsOnTheKeypadAndBrackets)
{
    const struct {
        const char *what;
        int key;
        Qt::KeyboardModifiers mods;
        const char *action;
    } cases[] = {
        {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, "aFaster"},
        {"Ctrl++", Qt::Key_Plus, Qt::ControlModifier, "aFaster"},
        {"Ctrl+keypad +", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, "aFaster"},
        {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, "aSlower"},
        {"Ctrl+keypad -", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, "aSlower"},
        {"[", Qt::Key_BracketLeft, {}, "aSessionStart"},
        {"]", Qt::Key_BracketRight, {}, "aSessionEnd"},
        {"PageUp", Qt::Key_PageUp, {}, "aItemBack"},
        {"PageDown", Qt::Key_PageDown, {}, "aItemForward"},
        {"Esc", Qt::Key_Escape, {}, "aStop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Key(c.key, c.mods);
        EXPECT_EQ(ran, QStringList{QString::fromLatin1(c.action)});
    }
    // Keys change at run time.
    al->RemoveShortcut(QStringLiteral("aStop"), QKeySequence(Qt::Key_Escape));
    // PageUp is already aItemBack's from the table, so adding it again must leave exactly one
    // copy.
    al->AddShortcut(QStringLiteral("aItemBack"), QKeySequence(Qt::Key_PageUp));
    EXPECT_EQ(A("aItemBack")->shortcuts().count(QKeySequence(Qt::Key_PageUp)), 1);
    Reset();
    // With its only Esc binding removed from aStop, Esc runs nothing.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(ActionRunTest, UnboundHandlerIsReportedAndCounted)
{
    // aMenuAbout has no handler: Execute reports its name through Unbound and still counts the
    // command.
    al->Execute(QStringLiteral("aMenuAbout"));
    EXPECT_EQ(unbound, QStringList{QStringLiteral("aMenuAbout")});
    EXPECT_EQ(counted, QStringList{QStringLiteral("aMenuAbout")});
    EXPECT_TRUE(ran.isEmpty());
    // A handler called directly is neither counted nor changes a mark.
    QAction *anim = A("aViewAnimations");
    // RunHandler bypasses the counting and mark logic that Execute applies, so anim stays
    // unchecked and counted does not change.
    al->RunHandler(anim);
    EXPECT_EQ(ran, QStringList{QStringLiteral("aViewAnimations")});
    EXPECT_FALSE(anim->isChecked());
    EXPECT_EQ(counted, QStringList{QStringLiteral("aMenuAbout")});
}

} // namespace
