// The usage collector: tags and names, the counting rules of every kind of control, the statistics
// document it writes and reads back, the event-code table, and counting beside a reader on
// another thread.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include "CollectStats.h"
#include "XML.h"

namespace {

// The collector's start time in the tests that use a clock; DocumentLayout expects it back as
// DATESTART.
const QDateTime kStart(QDate(2026, 11, 2), QTime(8, 15, 0), Qt::UTC);

// A collector on a clock the test sets.
struct Clocked {
    QDateTime now = kStart;
    // The collector reads now through the lambda on each call, so a test moves time by assigning
    // to now.
    TQuilCollectStats stats{[this] { return now; }};
};

// The counts by name, as a map for readable failures.
std::map<QString, int> Counts(TQuilCollectStats &c)
{
    std::map<QString, int> counts;
    // A name seen twice would keep only the later count, which the tests' names never cause.
    for (const TStat &s : c.Stats())
        counts[c.StringFromTag(s.tag)] = s.value;
    return counts;
}

using Counted = std::map<QString, int>;

TEST(CollectStats, TagsAndNames)
{
    TQuilCollectStats c;
    struct Case {
        const char *name;
        int tag;
        const char *back; // StringFromTag(tag)
    };
    // Preset names run Val-0 to Val-99 and keep their number as tag; any other name takes the next
    // free tag from 100 up in the order of first use, so the rows must stay in this order.
    const Case cases[] = {
        {"Val-7", 7, "Val-7"},
        {"VAL-7", 7, "Val-7"},
        {"val-0", 0, "Val-0"},
        {"Val-99", 99, "Val-99"},
        {"aViewAnimations", 100, "aViewAnimations"},
        {"AVIEWANIMATIONS", 100, "aViewAnimations"}, // the first spelling stays
        {"Val-100", 101, "Val-100"},                 // not a preset code: a name
        {"Val-", 102, "Val-"},
        {"Val-7a", 103, "Val-7a"},
        {"Menu: Edict Notes", 104, "Menu: Edict Notes"},
        {"\xc3\x84rger", 105, "\xc3\x84rger"},
        {"\xc3\xa4rger", 106, "\xc3\xa4rger"}, // only ASCII letters fold
        {"", 107, ""},
    };
    for (const Case &k : cases) {
        const QString name = QString::fromUtf8(k.name);
        EXPECT_EQ(c.TagFromString(name), k.tag) << k.name;
        EXPECT_EQ(c.StringFromTag(k.tag), QString::fromUtf8(k.back)) << k.name;
    }
    // 108 is the first tag not handed out above, so it and the negative tags have no name.
    for (const int unknown : {108, 5000, -1, -100})
        EXPECT_EQ(c.StringFromTag(unknown), QString()) << unknown;
}

// What a counting scenario leaves, on a fresh collector that tracks.
TEST(CollectStats, CountingRules)
{
    struct Case {
        const char *what;
        std::function<void(TQuilCollectStats &)> run;
        Counted expected;
    };
    QAction plain;
    plain.setObjectName(QStringLiteral("aPlay"));
    // Each row runs on a fresh collector with tracking on, so counts and the last-name memory
    // never carry over between rows.
    const Case cases[] = {
        {"noRepeat twice counts once",
         [](TQuilCollectStats &c) {
             c.TrackString(QStringLiteral("Search"), true);
             c.TrackString(QStringLiteral("Search"), true);
         },
         {{"Search", 1}}},
        {"TrackClearLast between counts twice",
         [](TQuilCollectStats &c) {
             c.TrackString(QStringLiteral("Search"), true);
             c.TrackClearLast();
             c.TrackString(QStringLiteral("Search"), true);
         },
         {{"Search", 2}}},
        {"another name between counts twice",
         [](TQuilCollectStats &c) {
             c.TrackString(QStringLiteral("Search"), true);
             c.TrackString(QStringLiteral("Other"), true);
             // "search" folds to "Search" and counts again because "Other" came between.
             c.TrackString(QStringLiteral("search"), true);
         },
         {{"Search", 2}, {"Other", 1}}},
        {"without noRepeat every call counts",
         [](TQuilCollectStats &c) {
             c.TrackString(QStringLiteral("Search"), false);
             c.TrackString(QStringLiteral("Search"), false);
         },
         {{"Search", 2}}},
        {"a change counts, a repeat does not",
         [](TQuilCollectStats &c) {
             // A, A, B, A counts A at the first and fourth call and B at the third: only a name
             // that differs from the one before counts.
             for (const char *s : {"MOVIE\\A", "MOVIE\\A", "MOVIE\\B", "MOVIE\\A"})
                 c.TrackStringChange(QString::fromLatin1(s));
         },
         {{"MOVIE\\A", 2}, {"MOVIE\\B", 1}}},
        {"a numbered control counts under one name, the \"_\" kept",
         [](TQuilCollectStats &c) {
             // The expected names show that digits right after the first "_" are dropped:
             // qibTile_12, qibTile_3 and qibTile_ give one name, and pPane_7b_2 gives pPane_b_2.
             for (const char *n : {"qibTile_12", "qibTile_3", "qibTile_", "pPane_7b_2", "bOK"}) {
                 QObject o;
                 o.setObjectName(QString::fromLatin1(n));
                 c.TrackControl(&o, false);
             }
         },
         {{"qibTile_", 3}, {"pPane_b_2", 1}, {"bOK", 1}}},
        {"the help keyword names a control",
         [](TQuilCollectStats &c) {
             QObject o;
             o.setObjectName(QStringLiteral("qibTile_4"));
             // The HelpKeyword property names the control in place of its object name.
             o.setProperty("HelpKeyword", QStringLiteral("Tile"));
             c.TrackControl(&o, false);
         },
         {{"Tile", 1}}},
        {"an action by name, by keyword, with a prefix",
         [&](TQuilCollectStats &c) {
             // plain is declared outside the table, so this row captures it by reference.
             c.TrackAction(&plain, false);
             QAction keyed;
             keyed.setObjectName(QStringLiteral("aPrint"));
             keyed.setProperty("HelpKeyword", QStringLiteral("Print"));
             c.TrackAction(&keyed, false);
             QAction report;
             report.setObjectName(QStringLiteral("aPrint"));
             c.TrackAction(QStringLiteral("Session Report"), &report, false);
         },
         {{"aPlay", 1}, {"Print", 1}, {"Session Report\\aPrint", 1}}},
        {"a preset help context is the tag as it stands",
         [](TQuilCollectStats &c) {
             QAction a;
             a.setObjectName(QStringLiteral("aHideFolder"));
             // A HelpContext of 1 counts as Val-1; the checked box with HelpContext 40 counts as
             // Val-41, its on item being the tag after its off item.
             a.setProperty("HelpContext", 1);
             c.TrackAction(&a, false);
             QObject o;
             o.setProperty("HelpContext", 40);
             o.setProperty("checked", true);
             c.TrackCheckBox(&o);
         },
         {{"Val-1", 1}, {"Val-41", 1}}},
        {"-1 never counts",
         [](TQuilCollectStats &c) {
             QAction a;
             a.setObjectName(QStringLiteral("aPlay"));
             a.setProperty("HelpContext", -1);
             c.TrackAction(&a, false);
             c.TrackAction(QStringLiteral("Session Report"), &a, false);
             QCheckBox box;
             box.setObjectName(QStringLiteral("cbLoop"));
             box.setProperty("HelpContext", -1);
             c.TrackCheckBox(&box);
             c.TrackControl(&box, false);
             c.TrackUpDown(&box, TUDBtnType::btNext);
             // The same -1 stops every kind of track call, TrackTag included.
             c.TrackTag(-1, false);
         },
         {}},
        {"a component by its own tag above 0",
         [](TQuilCollectStats &c) {
             QObject five, zero;
             five.setProperty("Tag", 5);
             c.TrackComponent(&five, false);
             // zero has no Tag property and counts nothing, as a tag of 0 would not.
             c.TrackComponent(&zero, false);
         },
         {{"Val-5", 1}}},
        {"check box, radio group and up-down items",
         [](TQuilCollectStats &c) {
             QCheckBox box;
             box.setObjectName(QStringLiteral("cbLoop"));
             c.TrackCheckBox(&box);
             box.setChecked(true);
             // One unchecked call gives off 1, the two checked calls give on 2.
             c.TrackCheckBox(&box);
             c.TrackCheckBox(&box);
             QGroupBox group;
             group.setObjectName(QStringLiteral("rgInstallUpdates"));
             group.setProperty("radioGroup", true);
             auto *never = new QRadioButton(QStringLiteral("Never"), &group);
             auto *ask = new QRadioButton(QStringLiteral("Ask"), &group);
             new QRadioButton(QStringLiteral("Download"), &group);
             ask->setChecked(true);
             // A radio group counts the caption of its checked button: Ask now, Never after the
             // next call.
             c.TrackRadioGroup(&group);
             never->setChecked(true);
             c.TrackRadioGroup(&group);
             QObject ud;
             ud.setObjectName(QStringLiteral("udRepeat"));
             // btNext counts as Up and btPrev as Down.
             c.TrackUpDown(&ud, TUDBtnType::btNext);
             c.TrackUpDown(&ud, TUDBtnType::btPrev);
             c.TrackUpDown(&ud, TUDBtnType::btPrev);
         },
         {{"cbLoop:off", 1},
          {"cbLoop:on", 2},
          {"rgInstallUpdates:Ask", 1},
          {"rgInstallUpdates:Never", 1},
          {"udRepeat:Up", 1},
          {"udRepeat:Down", 2}}},
        {"a radio group with nothing checked, or no radio group, counts nothing",
         [](TQuilCollectStats &c) {
             QGroupBox group;
             group.setObjectName(QStringLiteral("rgEmpty"));
             group.setProperty("radioGroup", true);
             new QRadioButton(QStringLiteral("One"), &group);
             c.TrackRadioGroup(&group);
             QObject notAGroup;
             c.TrackRadioGroup(&notAGroup);
         },
         {}},
    };
    // Each row uses its own collector, built here rather than in the table.
    for (const Case &k : cases) {
        TQuilCollectStats c;
        c.SetTracking(true);
        k.run(c);
        EXPECT_EQ(Counts(c), k.expected) << k.what;
    }
}

TEST(CollectStats, MultiItemControlsGetConsecutiveTagsOnFirstUse)
{
    TQuilCollectStats c;
    c.SetTracking(true);
    // "before" takes a tag first, so the box's items get tags that are not the first free one.
    c.TagFromString(QStringLiteral("before"));
    QCheckBox box;
    box.setObjectName(QStringLiteral("cbLoop"));
    c.TrackCheckBox(&box);
    // The first use gives off and on adjoining tags, and the box keeps the off tag in its
    // HelpContext property.
    const int base = c.TagFromString(QStringLiteral("cbLoop:off"));
    EXPECT_EQ(c.TagFromString(QStringLiteral("cbLoop:on")), base + 1);
    EXPECT_EQ(box.property("HelpContext").toInt(), base);

    QGroupBox group;
    group.setObjectName(QStringLiteral("rgPlace"));
    group.setProperty("radioGroup", true);
    for (const char *caption : {"Left", "Top", "Right"})
        new QRadioButton(QString::fromLatin1(caption), &group);
    // Checks Right, which the count on first + 2 confirms.
    group.findChildren<QRadioButton *>().last()->setChecked(true);
    c.TrackRadioGroup(&group);
    const int first = c.TagFromString(QStringLiteral("rgPlace:Left"));
    EXPECT_EQ(c.TagFromString(QStringLiteral("rgPlace:Top")), first + 1);
    EXPECT_EQ(c.TagFromString(QStringLiteral("rgPlace:Right")), first + 2);
    EXPECT_EQ(c.Value(first + 2), 1);

    // Names read from the statistics file before the first use need not lie together (a zero
    // ":off" is not written): each item still counts under its own name.
    TQuilCollectStats loaded;
    loaded.SetTracking(true);
    TXMLElement stats(QStringLiteral("STATS"));
    // Only cbHD:on is in the file, so reading gives it a tag; "between" then takes the next tag,
    // leaving cbHD:off no room after its on.
    stats.NewElement(QStringLiteral("DATA"))->SetAttribute(QStringLiteral("cbHD:on"), QStringLiteral("4"));
    loaded.fromXML(stats);
    loaded.TagFromString(QStringLiteral("between"));
    QCheckBox hd;
    hd.setObjectName(QStringLiteral("cbHD"));
    loaded.TrackCheckBox(&hd);
    hd.setChecked(true);
    loaded.TrackCheckBox(&hd);
    // off counted once; on is the 4 read plus 1.
    EXPECT_EQ(Counts(loaded), (Counted{{"cbHD:off", 1}, {"cbHD:on", 5}}));
}

TEST(CollectStats, FirstUseIsRegisteredWhileNotTrackingAndCountedOnlyWhileTracking)
{
    TQuilCollectStats c;
    // With tracking off, first use still hands out tags and stores them in HelpContext, but Stats
    // stays empty.
    c.SetTracking(false);
    QAction a;
    a.setObjectName(QStringLiteral("aViewPictures"));
    QCheckBox box;
    box.setObjectName(QStringLiteral("cbLoop"));
    c.TrackAction(&a, false);
    c.TrackCheckBox(&box);
    c.TrackString(QStringLiteral("Search"), false);
    EXPECT_TRUE(c.Stats().empty());
    const int tag = a.property("HelpContext").toInt();
    EXPECT_EQ(c.StringFromTag(tag), QStringLiteral("aViewPictures")) << "the tag is kept on the action";
    EXPECT_EQ(c.StringFromTag(box.property("HelpContext").toInt()), QStringLiteral("cbLoop:off"));

    // The same objects now count, under the tags handed out while not tracking.
    c.SetTracking(true);
    c.TrackAction(&a, false);
    c.TrackCheckBox(&box);
    EXPECT_EQ(Counts(c), (Counted{{"aViewPictures", 1}, {"cbLoop:off", 1}}));
    EXPECT_EQ(c.Value(tag), 1);
}

TEST(CollectStats, DocumentLayout)
{
    Clocked k;
    TQuilCollectStats &c = k.stats;
    c.SetTracking(true);
    c.TrackString(QStringLiteral("aViewAnimations"), false);
    c.TrackString(QStringLiteral("aViewAnimations"), false);
    c.TrackString(QStringLiteral("Menu: Edict Notes"), false);
    c.TrackString(QStringLiteral("Search[a=b]"), false);
    // A zero added and a count taken back to zero both leave counters at 0, which the document
    // leaves out.
    c.addn(c.TagFromString(QStringLiteral("gone")), 0);
    c.addn(c.TagFromString(QStringLiteral("back to zero")), 1);
    c.addn(c.TagFromString(QStringLiteral("back to zero")), -1);
    // A raw tag below 100 is written by its preset name, Val-7, first in tag order.
    c.add1(7);
    // Three days and 65 seconds after kStart is 2026/11/05 08:16:05, the expected DATEOFRECORD;
    // DATESTART stays kStart.
    k.now = kStart.addDays(3).addSecs(65);

    const std::unique_ptr<TXMLElement> doc = c.asXML();
    EXPECT_EQ(doc->Name(), QStringLiteral("STATS"));
    // BASE matches the first tag for names, 100, as in TagsAndNames.
    EXPECT_EQ(doc->Attributes(), (QStringList{"MARKER=Val-", "BASE=100"}));
    ASSERT_EQ(doc->ElementCount(), 2);
    EXPECT_EQ(doc->Element(0)->Name(), QStringLiteral("DATES"));
    EXPECT_EQ(doc->Element(0)->Attributes(),
              (QStringList{"DATESTART=2026/11/02 08:15:00", "DATEOFRECORD=2026/11/05 08:16:05"}));
    EXPECT_EQ(doc->Element(1)->Name(), QStringLiteral("DATA"));
    // Tag order; zero counters left out (and dropped); names that are no XML names by position.
    EXPECT_EQ(doc->Element(1)->Attributes(),
              (QStringList{"Val-7=1", "aViewAnimations=2", "x-2=Menu: Edict Notes=1", "x-3=Search[a=b]=1"}));
    EXPECT_EQ(c.Stats().size(), 4u);

    // An element with DATA of its own gets the counters in place of what it held, DATES before it.
    TXMLElement old(QStringLiteral("STATS"));
    old.NewElement(QStringLiteral("DATA"))->SetAttribute(QStringLiteral("stale"), QStringLiteral("9"));
    // toXML writes into an existing element, so the stale attribute must be gone from the DATA it
    // leaves.
    c.toXML(old);
    ASSERT_EQ(old.ElementCount(), 2);
    EXPECT_EQ(old.Element(0)->Name(), QStringLiteral("DATES"));
    EXPECT_EQ(old.Element(1)->Attributes(), doc->Element(1)->Attributes());
}

TEST(CollectStats, DocumentReadBack)
{
    struct Case {
        const char *what;
        const char *xml;
        Counted expected;
        QDateTime checkpoint;
    };
    const QDateTime now = kStart.addDays(30);
    // Clocked is built while its now is kStart, so that is the checkpoint before the read.
    const QDateTime made = kStart; // the collector's checkpoint before the read
    const Case cases[] = {
        {"names, an x- name with \": \" and one with \"=\"",
         "<STATS><DATES DATESTART=\"2026/10/01 00:00:01\"/>"
         "<DATA Val-7=\"3\" aLoop=\"12\" x-2=\"Menu: Edict Notes=4\" x-3=\"Search[a=b]=2\"/></STATS>",
         {{"Val-7", 3}, {"aLoop", 12}, {"Menu: Edict Notes", 4}, {"Search[a=b]", 2}},
         QDateTime(QDate(2026, 10, 1), QTime(0, 0, 1), Qt::UTC)},
        {"without DATES the checkpoint stays", "<STATS><DATA aLoop=\"1\"/></STATS>", {{"aLoop", 1}}, made},
        {"without DATA nothing is added", "<STATS><DATES DATESTART=\"2026/10/01 00:00:01\"/></STATS>", {},
         QDateTime(QDate(2026, 10, 1), QTime(0, 0, 1), Qt::UTC)},
        {"a start that does not parse is now", "<STATS><DATES DATESTART=\"yesterday\"/><DATA/></STATS>", {}, now},
        {"a count that is no number is skipped",
         "<STATS><DATA aLoop=\"abc\" aPlay=\"2\" x-2=\"Menu: Help=abc\" x-3=\"bad=-4\"/></STATS>",
         {{"aPlay", 2}},
         made},
        {"tags and names fold ASCII case", "<STATS><dates DATESTART=\"2026/10/01 00:00:01\"/><data AVIEW=\"1\" x-1=\"aview=2\"/></STATS>",
         {{"AVIEW", 3}},
         QDateTime(QDate(2026, 10, 1), QTime(0, 0, 1), Qt::UTC)},
    };
    for (const Case &k : cases) {
        Clocked clocked;
        TQuilCollectStats &c = clocked.stats;
        // No row expects this counter back, so a read replaces the counts rather than adding to
        // them.
        c.add1(c.TagFromString(QStringLiteral("replaced by the read")));
        // Moved after construction, so made is the checkpoint and now is what an unparsable
        // DATESTART gives.
        clocked.now = now;
        TXML doc;
        doc.XMLFromString(QString::fromLatin1(k.xml));
        ASSERT_EQ(doc.ElementCount(), 1) << k.what;
        // The document's single STATS element is what fromXML reads.
        c.fromXML(*doc.Element(0));
        EXPECT_EQ(Counts(c), k.expected) << k.what;
        EXPECT_EQ(c.Checkpoint(), k.checkpoint) << k.what;
    }
}

TEST(CollectStats, NameWithEqualsSurvivesTwoRounds)
{
    TQuilCollectStats first;
    first.SetTracking(true);
    // The "=" in the name makes it no XML name, so it is written in the x- form.
    first.TrackString(QStringLiteral("Search[x=1 and y=2]"), false);
    first.TrackString(QStringLiteral("Search[x=1 and y=2]"), false);
    TQuilCollectStats second, third;
    second.fromXML(*first.asXML());
    second.SetTracking(true);
    second.TrackString(QStringLiteral("Search[x=1 and y=2]"), false);
    third.fromXML(*second.asXML());
    // Two counted in first, one in second, so 3 after two writes and reads.
    EXPECT_EQ(Counts(third), (Counted{{"Search[x=1 and y=2]", 3}}));
}

TEST(CollectStats, CurrentAgeFollowsTheClockAndTheReadStart)
{
    Clocked k;
    EXPECT_FLOAT_EQ(k.stats.currentAge(), 0.0f);
    // 7 * 86400 + 43200 seconds is seven and a half days after kStart, so the age is 7.5.
    k.now = kStart.addSecs(7 * 86400 + 43200);
    EXPECT_FLOAT_EQ(k.stats.currentAge(), 7.5f);
    TXMLElement stats(QStringLiteral("STATS"));
    stats.NewElement(QStringLiteral("DATES"))->SetAttribute(QStringLiteral("DATESTART"), QStringLiteral("2026/10/30 20:15:00"));
    k.stats.fromXML(stats);
    // The clock stands at 2026/11/09 20:15:00, ten days after the DATESTART read.
    EXPECT_FLOAT_EQ(k.stats.currentAge(), 10.0f);
}

TEST(CollectStats, PurgeAndCountLimits)
{
    TQuilCollectStats c;
    c.addn(c.TagFromString(QStringLiteral("a")), 2);
    c.addn(c.TagFromString(QStringLiteral("z")), 0);
    // purge(true) drops only counters at 0; purge(false) drops them all.
    c.purge(true);
    EXPECT_EQ(Counts(c), (Counted{{"a", 2}}));
    c.purge(false);
    EXPECT_TRUE(c.Stats().empty());
    // A count read from a damaged file near the limit stops there.
    c.addn(5, 2147483647);
    // The count stops at the int maximum rather than wrapping to a negative value.
    c.add1(5);
    EXPECT_EQ(c.Value(5), 2147483647);
}

// Long offline use, every search a name of its own: the counters, the names known and each name
// stay within their bounds, everything beyond is counted under one name (no count is lost), and
// the document that the file and the upload carry stays small. A file written before the bounds
// (of any number of entries) is read back within them too.
TEST(CollectStats, CountersNamesAndTheDocumentStayBounded)
{
    constexpr int kSearches = 50000;
    TQuilCollectStats c;
    c.TrackString(QStringLiteral("aPlay"), false);
    for (int i = 0; i < kSearches; ++i)
        c.TrackString(QStringLiteral("Search found %1 [#%2]").arg(i % 7).arg(3000000000u + unsigned(i)), false);
    // A name of 500 characters, longer than any name may be kept.
    c.TrackString(QString(500, u'n'), false);
    const std::vector<TStat> stats = c.Stats();
    // At most kMaxCounters names of their own plus the one for kOtherName.
    EXPECT_LE(int(stats.size()), TQuilCollectStats::kMaxCounters + 1);
    qint64 total = 0;
    for (const TStat &s : stats)
        total += s.value;
    // 50000 searches plus aPlay and the long name: every count is kept somewhere.
    EXPECT_EQ(total, kSearches + 2);
    const auto counts = Counts(c);
    EXPECT_EQ(counts.at(QStringLiteral("aPlay")), 1);
    // aPlay takes one counter and kMaxCounters - 1 searches take the rest; every other search and
    // the long name fall to kOtherName.
    EXPECT_EQ(counts.at(TQuilCollectStats::kOtherName), kSearches + 2 - (TQuilCollectStats::kMaxCounters - 1) - 1);
    // Once the counters are full, a new name, here also too long, maps to the tag of kOtherName.
    EXPECT_EQ(c.StringFromTag(c.TagFromString(QString(500, u'm'))), TQuilCollectStats::kOtherName);
    for (const auto &[name, count] : counts)
        EXPECT_LE(name.size(), TQuilCollectStats::kMaxNameLength);
    const QByteArray document = c.asXML()->AsString().toUtf8();
    EXPECT_LT(document.size(), 256 * 1024);

    // A file of the old, unbounded kind.
    TXMLElement old(QStringLiteral("STATS"));
    TXMLElement *data = old.NewElement(QStringLiteral("DATA"));
    // Attributes are appended directly, bypassing the collector's bounds, each with a count of 2.
    for (int i = 0; i < kSearches; ++i)
        data->Attributes() << QStringLiteral("x-%1=Search found 1 [text %1]=2").arg(i);
    TQuilCollectStats read;
    read.fromXML(old);
    EXPECT_LE(int(read.Stats().size()), TQuilCollectStats::kMaxCounters + 1);
    qint64 readTotal = 0;
    for (const TStat &s : read.Stats())
        readTotal += s.value;
    // 50000 names at 2 each: the bounds drop no count on reading.
    EXPECT_EQ(readTotal, 2LL * kSearches);
    EXPECT_LT(read.asXML()->AsString().toUtf8().size(), 256 * 1024);
}

TEST(CollectStats, EventCodeTable)
{
    const std::span<const TEventCode> table = EventCodes();
    // The table has 73 entries, each code strictly above the one before, so a lookup may search it
    // in order.
    EXPECT_EQ(table.size(), 73u);
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].code, table[i].code) << table[i].code;
    TQuilCollectStats c;
    // Codes with an empty expected name have no entry and give an empty string.
    const std::pair<int, const char *> cases[] = {{101, "SysMenu"},
                                                  {124, "Circle Control"},
                                                  {207, "Sequences: Edit by Drag"},
                                                  {406, "Menu: Edict Notes"},
                                                  {410, ""},
                                                  {502, "Options: Session Report Image Resolution"},
                                                  {521, "Options: Language"},
                                                  {7, ""},
                                                  {522, ""}};
    for (const auto &[code, name] : cases)
        EXPECT_EQ(c.EventName(code), QString::fromLatin1(name)) << code;
}

// Counting goes on while another thread reads the document (as the upload will): every count
// arrives and the two never meet inside the counters (the sanitizers watch).
TEST(CollectStats, CountingBesideAReaderOnAnotherThread)
{
    TQuilCollectStats c;
    c.SetTracking(true);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // The reader writes the document again and again until the counting is done.
        while (!done.load()) {
            const std::unique_ptr<TXMLElement> doc = c.asXML();
            ASSERT_EQ(doc->Name(), QStringLiteral("STATS"));
        }
    });
    // 3000 counts spread over 50 names, 60 each.
    for (int i = 0; i < 3000; ++i)
        c.TrackString(QStringLiteral("name %1").arg(i % 50), false);
    done = true;
    reader.join();
    int total = 0;
    for (const TStat &s : c.Stats())
        total += s.value;
    // Every one of the 3000 counts must arrive despite the concurrent reads.
    EXPECT_EQ(total, 3000);
}

} // namespace
