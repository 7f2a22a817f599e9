// The search's parts without widgets: the pattern, the SEARCH expansion and its limits, the
// snapshot, the summary with FOUND per FEATURE, the feature-set grid and the hover glow.
#include <gtest/gtest.h>

#include "FeatureSets.h"
#include "PlaybackRules.h"
#include "SearchCore.h"
#include "XML.h"

namespace {

TEST(SearchPattern, MatchesLikeTheTypedWildcards)
{
    struct Case {
        const char *typed, *text;
        // MakeSearchPattern makes case-insensitive patterns in which only "*" and "?" are
        // wildcards, and every other typed character is literal. For example, "impl?nt" hits
        // "Implant" with "?" standing for the "a", but "imp?nt" misses because two characters,
        // "la", lie between "imp" and "nt".
        bool hit;
    } cases[] = {
        {"imp*nt", "Dental Implant placement", true},
        {"IMP*NT", "implant", true},
        {"imp*nt", "impedance", false},
        {"a*b", "a/b", true},           // "*" also spans "/"
        {"1.5", "v1.5", true},          // "." is literal
        {"1.5", "v1x5", false},
        {"crown (", "Crown (ceramic)", true}, // "(" is literal
        {"crown (", "Crown ceramic", false},
        {"impl?nt", "Implant", true},   // "?" is one character
        {"imp?nt", "Implant", false},
        {"line*two", "line one\ntwo", true}, // "*" crosses line ends
        {"[x]", "a [x] b", true},
        {"", "anything", true},          // an empty text matches any non-empty text
        {"", "", false},                 // ... but an empty match does not count
        {"*", "", false},
    };
    for (const Case &c : cases) {
        // Every typed text, including the empty one, must give a valid expression. SearchMatches
        // counts only a non-empty match, so "" and "*" against an empty text both miss.
        const QRegularExpression re = MakeSearchPattern(QString::fromUtf8(c.typed));
        ASSERT_TRUE(re.isValid()) << c.typed;
        EXPECT_EQ(SearchMatches(re, QString::fromUtf8(c.text)), c.hit) << c.typed << " in " << c.text;
    }
}

// What the user typed reaches the usage statistics only as its hash, as a user picture's name does.
TEST(SearchUsage, TheTypedTextIsCountedByItsHash)
{
    const QString typed = QStringLiteral("Mrs Example's implant");
    // The usage line carries the count and DisplayNameHash of the typed text, so different texts
    // give different lines. With no text, only the count remains.
    const QString usage = SearchFoundUsage(5, &typed);
    EXPECT_EQ(usage, QStringLiteral("Search found 5 [#%1]").arg(DisplayNameHash(typed)));
    EXPECT_FALSE(usage.contains(QStringLiteral("Example")));
    const QString other = QStringLiteral("other");
    EXPECT_NE(usage, SearchFoundUsage(5, &other));
    EXPECT_EQ(SearchFoundUsage(0, nullptr), QStringLiteral("Search found 0"));
}

TEST(SearchExpansion, InheritedValuesLocaleAndBackslash)
{
    TXMLElement list(QStringLiteral("MOVIES"));
    // The SEARCH template on the list is expanded against each item. An attribute the item lacks
    // comes from the list, and it is expanded again in the item's context. Traced:
    // %SHORTDISPLAYNAME% gives "Implant", %KEYWORDS% gives "k-Implant", %\SUB% gives "\x",
    // %LOCALE% gives "de", the unknown %NONE% gives nothing, and "\r" becomes a space.
    list.SetAttribute(QStringLiteral("SEARCH"), QStringLiteral("%SHORTDISPLAYNAME%;%KEYWORDS%%\\SUB%;%LOCALE%;%NONE%\rend"));
    list.SetAttribute(QStringLiteral("KEYWORDS"), QStringLiteral("k-%SHORTDISPLAYNAME%"));
    TXMLElement *m = list.NewElement(QStringLiteral("MOVIE"));
    m->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("Implant"));
    m->SetAttribute(QStringLiteral("SUB"), QStringLiteral("x"));
    // Set to true beforehand to show that the expansion writes false, rather than leaving the flag
    // as it was.
    bool limited = true;
    EXPECT_EQ(ExpandSearchText(m, QStringLiteral("de"), &limited), QStringLiteral("Implant;k-Implant\\x;de; end"));
    EXPECT_FALSE(limited);
}

TEST(SearchExpansion, SelfReferenceEndsAndReportsTheFirstElementOnce)
{
    TXML doc;
    // "loop" refers to itself forever, "grow" doubles with every level, and "fine" needs no
    // expansion.
    doc.XMLFromString(QStringLiteral(
        "<PLENDO><MOVIES SEARCH=\"%A%\">"
        "<MOVIE Name=\"loop\" A=\"a%A%\"/>"
        "<MOVIE Name=\"grow\" A=\"%A%%A%\"/>"
        "<MOVIE Name=\"fine\" A=\"plain\"/></MOVIES></PLENDO>"));
    bool limited = false;
    const TXMLElement *loop = doc.FirstElement(QStringLiteral("PLENDO"))->FirstElement(QStringLiteral("MOVIES"))->Element(0);
    const QString text = ExpandSearchText(loop, QString(), &limited);
    EXPECT_TRUE(limited);
    // Expansion stops after kMaxSearchNesting levels, so "loop" yields one "a" per level, and the
    // limited flag is set.
    EXPECT_EQ(text, QString(kMaxSearchNesting, u'a'));

    std::vector<const TXMLElement *> reported;
    // Build takes the roots, a locale and an optional callback for limited elements. It reports
    // only the first such element, once, while every item still gets its entry.
    auto snap = TSearchSnapshot::Build({&doc}, QString(), [&](const TXMLElement *e) { reported.push_back(e); });
    ASSERT_EQ(snap->Count(), 3);
    ASSERT_EQ(reported.size(), 1u) << "logged once";
    EXPECT_EQ(reported[0], loop);
    // The doubling text is cut to at most kMaxSearchTextLength.
    EXPECT_LE((*snap->Texts())[1].size(), kMaxSearchTextLength);
    EXPECT_EQ((*snap->Texts())[2], QStringLiteral("plain"));
}

TEST(SearchSnapshot, CoversSectionsAndTheFirstAlbumAndForgets)
{
    TXML doc;
    // Only MOVIES, IMAGES and PRESENTATIONS are searched, and a presentation's nested MOVIE is
    // not. SEQUENCES is skipped.
    doc.XMLFromString(QStringLiteral(
        "<PLENDO><MOVIES SEARCH=\"%Name%\"><MOVIE Name=\"m\"/></MOVIES><IMAGES SEARCH=\"%Name%\"><Image Name=\"i\"/></IMAGES>"
        "<PRESENTATIONS SEARCH=\"%Name%\"><PRESENTATION Name=\"p\"><MOVIE Name=\"m\"/></PRESENTATION></PRESENTATIONS>"
        "<SEQUENCES SEARCH=\"%Name%\"><SEQUENCE Name=\"own\"/></SEQUENCES></PLENDO>"));
    TXMLElement albums(QStringLiteral("ALBUMS"));
    albums.SetAttribute(QStringLiteral("SEARCH"), QStringLiteral("%Name%"));
    albums.XMLFromString(QStringLiteral("<ALBUMS SEARCH=\"%Name%\"><ALBUM Name=\"a1\"><Image Name=\"x\"/><Image Name=\"y\"/></ALBUM>"
                                        "<ALBUM Name=\"a2\"><Image Name=\"z\"/></ALBUM></ALBUMS>"));
    // From the albums root only the first ALBUM's pictures are taken, so the texts are m, i, p,
    // then x and y.
    auto snap = TSearchSnapshot::Build({&doc, &albums}, QString());
    QStringList texts;
    for (const QString &t : *snap->Texts())
        texts << t;
    EXPECT_EQ(texts, (QStringList{"m", "i", "p", "x", "y"})) << "the user's presentations and later albums are not searched";

    TXMLElement *album = albums.Element(0);
    // The key changes with an item appended under an album and with the locale, so a stale
    // snapshot can be detected by comparing keys.
    const TSnapshotKey before = TSnapshotKey::Of({&doc, &albums}, QString(), 0);
    album->NewElement(QStringLiteral("Image"));
    EXPECT_FALSE(before == TSnapshotKey::Of({&doc, &albums}, QString(), 0)) << "an appended picture is seen";
    EXPECT_FALSE(before == TSnapshotKey::Of({&doc, &albums}, QStringLiteral("de"), 0)) << "so is the locale";

    // Forgetting the album empties its two entries, x and y at positions 3 and 4, and returns how
    // many were cleared. The other entries keep their elements.
    EXPECT_EQ(snap->Forget(album), 2);
    EXPECT_EQ(snap->Element(3), nullptr);
    EXPECT_NE(snap->Element(0), nullptr);
}

TEST(SearchKeywords, StepsGiveTheWholeWalksKeywordsAndHoldNoElement)
{
    TXML doc;
    doc.XMLFromString(QStringLiteral(
        "<PLENDO><MOVIES><MOVIE K=\"m1; one\r\"/><MOVIE K=\" \"/><MOVIE K=\"m3;;\"/></MOVIES>"
        "<PRESENTATIONS><PRESENTATION K=\"p1\"/><PRESENTATION K=\"p2\"/></PRESENTATIONS>"
        "<SEQUENCES><SEQUENCE K=\"not searched\"/></SEQUENCES></PLENDO>"));
    int realized = 0;
    // Counts the calls, so the test can check that each searched item is realised exactly once.
    const auto realize = [&realized](const TXMLElement *item) {
        ++realized;
        return item->GetAttribute(QStringLiteral("K"));
    };
    QStringList whole;
    // The walk covers MOVIES then PRESENTATIONS, not SEQUENCES. Each text is split on ";" and
    // trimmed, and empty pieces are dropped: "m1; one\r" gives m1 and one, " " gives nothing, and
    // "m3;;" gives m3. A return of -1 means the walk is finished.
    EXPECT_EQ(PrepareSearchKeywords(&doc, whole, realize), -1);
    EXPECT_EQ(whole, (QStringList{"m1", "one", "m3", "p1", "p2"}));
    EXPECT_EQ(realized, 5);

    // A step of no time makes one item, across the sections, and says where to go on.
    QStringList stepped;
    QList<int> positions;
    // The cap of 10 ends the loop if the walk never returns -1.
    for (int at = 0; at >= 0 && positions.size() < 10;)
        positions << (at = PrepareSearchKeywords(&doc, stepped, realize, at, 0));
    EXPECT_EQ(positions, (QList<int>{1, 2, 3, 4, 5, -1}));
    EXPECT_EQ(stepped, whole);

    // The tree changes between steps: positions are counted anew, nothing freed is read.
    QStringList changed;
    // One step leaves position 1. After two movies are deleted, position 1 is counted in the
    // current tree and now means p1, so the rest of the run yields p1 and p2. The -1 budget lets
    // that run go to the end.
    const int at = PrepareSearchKeywords(&doc, changed, realize, 0, 0);
    TXMLElement *movies = doc.FirstElement(QStringLiteral("PLENDO"))->FirstElement(QStringLiteral("MOVIES"));
    movies->DeleteElement(movies->Element(2));
    movies->DeleteElement(movies->Element(1));
    EXPECT_EQ(PrepareSearchKeywords(&doc, changed, realize, at, -1), -1);
    EXPECT_EQ(changed, (QStringList{"m1", "one", "p1", "p2"}));
}

// Fixture with three movies, the third a placeholder, one picture, presentations that refer to
// items by Name, and features that list presentations by Name. The results element holds foreign
// references to the hits.
class SummaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.XMLFromString(QStringLiteral(
            "<PLENDO><MOVIES><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/><MOVIE Name=\"nil Movie\"/></MOVIES>"
            "<IMAGES><Image Name=\"i1\"/></IMAGES>"
            "<PRESENTATIONS><PRESENTATION Name=\"P1\"><MOVIE Name=\"m1\"/></PRESENTATION>"
            "<PRESENTATION Name=\"P2\"><Image Name=\"i1\"/><MOVIE Name=\"m1\"/></PRESENTATION>"
            "<PRESENTATION Name=\"P3\"><MOVIE Name=\"m2\"/></PRESENTATION></PRESENTATIONS>"
            "<FEATURES><FEATURE Name=\"F1\"><PRESENTATION Name=\"P1\"/><PRESENTATION Name=\"P3\"/></FEATURE>"
            "<FEATURE Name=\"F2\"><PRESENTATION Name=\"P2\"/></FEATURE><FEATURE Name=\"F3\"><PRESENTATION Name=\"P3\"/></FEATURE>"
            "</FEATURES></PLENDO>"));
        plendo = doc.FirstElement(QStringLiteral("PLENDO"));
        movies = plendo->FirstElement(QStringLiteral("MOVIES"));
        in.results = &results;
        in.presentations = plendo->FirstElement(QStringLiteral("PRESENTATIONS"));
        in.features = plendo->FirstElement(QStringLiteral("FEATURES"));
        in.placeholders = {movies->Element(2)};
        in.supportAddress = QStringLiteral("help@example.org");
    }
    // Reads the FOUND attribute that SummariseSearch writes on each feature.
    QString Found(int i) const { return in.features->Element(i)->GetAttribute(QStringLiteral("FOUND")); }

    TXML doc;
    TXMLElement *plendo = nullptr, *movies = nullptr;
    TXMLElement results{QStringLiteral("RESULTS")};
    TSearchSummaryInput in;
};

TEST_F(SummaryTest, CountsAnimationsPicturesAndPresentationsWithFoundPerFeature)
{
    // Hits are m1, the placeholder and i1. P1 and P2 hold m1, while P3 holds only m2. FOUND is
    // therefore 1 for F1 (through P1), 1 for F2 (through P2) and 0 for F3, whose only presentation
    // is P3.
    results.AddForeignElement(movies->Element(0));
    results.AddForeignElement(movies->Element(2));
    results.AddForeignElement(plendo->FirstElement(QStringLiteral("IMAGES"))->Element(0));
    const TSearchSummary s = SummariseSearch(in);
    EXPECT_EQ(s.animations, 1) << "the placeholder does not count";
    EXPECT_EQ(s.pictures, 1);
    EXPECT_EQ(s.presentations, 2) << "P1 and P2 hold a hit";
    // One of a kind in the singular.
    EXPECT_EQ(s.summary, QStringLiteral("Search found: 1 animation, 1 picture, and 2 presentation templates"));
    EXPECT_EQ(s.comment, QStringLiteral("Results found in the Movies/Pictures/Animations panel"));
    EXPECT_EQ(Found(0), QStringLiteral("1"));
    EXPECT_EQ(Found(1), QStringLiteral("1"));
    EXPECT_EQ(Found(2), QStringLiteral("0"));

    results.DeleteElements();
    // Now the only hit is P3 itself. F1 and F3 both list P3, so each gets FOUND 1, and the comment
    // names only the Animations panel.
    results.AddForeignElement(in.presentations->Element(2));
    const TSearchSummary p = SummariseSearch(in);
    EXPECT_EQ(p.presentations, 1);
    EXPECT_EQ(p.summary, QStringLiteral("Search found: 0 animations, 0 pictures, and 1 presentation template"));
    EXPECT_EQ(p.comment, QStringLiteral("Results found in the Animations panel"));
    EXPECT_EQ(Found(0), QStringLiteral("1"));
    EXPECT_EQ(Found(2), QStringLiteral("1"));
}

// A translation keeps its own words: only the untranslated sentence is put in the singular.
TEST_F(SummaryTest, ATranslatedSummaryKeepsItsWords)
{
    // A translated sentence is filled in through its %d places in order, here 1, 0 and 2, and its
    // plural words are left as they are.
    in.translate = [](const QString &t) {
        return t.startsWith(QLatin1String("Search found")) ? QStringLiteral("Gefunden: %d Animationen, %d Bilder und %d Vorlagen") : t;
    };
    results.AddForeignElement(movies->Element(0));
    EXPECT_EQ(SummariseSearch(in).summary, QStringLiteral("Gefunden: 1 Animationen, 0 Bilder und 2 Vorlagen"));
}

TEST_F(SummaryTest, NoHitGivesTheApologyAndTheSupportAddress)
{
    // With no hit, the apology and the support line are given, and every feature's FOUND is still
    // written as "0".
    in.translate = [](const QString &t) { return t; };
    const TSearchSummary s = SummariseSearch(in);
    EXPECT_EQ(s.summary, QStringLiteral("Sorry, no results matched your search"));
    EXPECT_TRUE(s.comment.startsWith(QStringLiteral("Were words spelled correctly? Can you try a different keyword/synonym?\r\n")));
    EXPECT_TRUE(s.comment.endsWith(QStringLiteral("Email us with details: help@example.org")));
    EXPECT_EQ(Found(1), QStringLiteral("0"));
}

TEST(FeatureGrid, ColumnsRowsOrderAndGaps)
{
    TFeatureGridInput in;
    // 13 tiles in 400x400 give 4 columns and 4 rows, so each cell is 100x100. Tile 12 is alone in
    // the last row and stretches to x 399. Tile 11 is the last in its column and stretches to y
    // 399. Tile 5 has tile 9 below it, so it keeps its bottom at 199.
    in.n = 13;
    in.client = QSize(400, 400);
    TFeatureGrid g = FeatureSetGrid(in);
    EXPECT_EQ(g.columns, 4);
    EXPECT_EQ(g.rows, 4);
    ASSERT_EQ(g.tiles.size(), 13u);
    EXPECT_EQ(g.tiles[1].topLeft(), QPoint(100, 0)) << "across then down";
    EXPECT_EQ(g.tiles[4].topLeft(), QPoint(0, 100));
    EXPECT_EQ(g.tiles[12].right(), 399) << "the last tile of the last row reaches the right edge";
    EXPECT_EQ(g.tiles[11].bottom(), 399) << "the last tile of a shorter column reaches the bottom";
    EXPECT_EQ(g.tiles[5].bottom(), 199);

    // Without filling the gap, every tile keeps its cell: tile 12 is 100 wide and tile 11 ends at
    // 299.
    in.fillGap = false;
    g = FeatureSetGrid(in);
    EXPECT_EQ(g.tiles[12].width(), 100);
    EXPECT_EQ(g.tiles[11].bottom(), 299);

    // Down then across, tiles fill a column of 4 first, so tile 1 sits under tile 0 and tile 4
    // starts the second column.
    in.acrossThenDown = false;
    g = FeatureSetGrid(in);
    EXPECT_EQ(g.tiles[1].topLeft(), QPoint(0, 100)) << "down then across";
    EXPECT_EQ(g.tiles[4].topLeft(), QPoint(100, 0));

    in = {};
    in.n = 4;
    in.client = QSize(300, 200);
    in.margins = QMargins(10, 10, 10, 10);
    in.offset = QPoint(4, 4);
    g = FeatureSetGrid(in);
    EXPECT_EQ(g.tiles[0], QRect(14, 14, 136, 86)) << "margin + offset, cell - offset";
}

TEST(FeatureGrid, NeverFewerThanOneColumnAndRow)
{
    struct Case {
        int n, w, h;
        bool hasOverride;
        int columns;
    } cases[] = {{0, 400, 400, false, 0}, {5, 400, 0, false, 0}, {5, 0, 400, false, 0}, {5, 400, 400, true, 0},
                 {5, 400, 400, true, -3}};
    for (const Case &c : cases) {
        TFeatureGridInput in;
        in.n = c.n;
        in.client = QSize(c.w, c.h);
        in.hasColumnsOverride = c.hasOverride;
        in.columnsOverride = c.columns;
        const TFeatureGrid g = FeatureSetGrid(in);
        EXPECT_GE(g.columns, 1) << c.n << " " << c.w << "x" << c.h;
        EXPECT_GE(g.rows, 1);
        EXPECT_EQ(int(g.tiles.size()), c.n);
    }
    TFeatureGridInput three;
    three.n = 6;
    three.client = QSize(400, 400);
    three.hasColumnsOverride = true;
    three.columnsOverride = 3;
    // A positive override is taken as it stands: 3 columns for 6 tiles leaves 2 rows.
    const TFeatureGrid g = FeatureSetGrid(three);
    EXPECT_EQ(g.columns, 3);
    EXPECT_EQ(g.rows, 2);
}

TEST(FeatureGlow, FadesFromTheEdges)
{
    // Alpha is 255 on the edge and falls over a 10-pixel band. At 5 pixels from the top,
    // (10-5)*255/10 gives 127 in integer arithmetic. The centre is fully clear, and the corner
    // pixel carries the glow colour.
    const QImage glow = FeatureSetGlow(QSize(60, 40));
    EXPECT_EQ(qAlpha(glow.pixel(0, 20)), 255);
    EXPECT_EQ(qAlpha(glow.pixel(30, 5)), (10 - 5) * 255 / 10);
    EXPECT_EQ(qAlpha(glow.pixel(30, 20)), 0);
    EXPECT_EQ(qRed(glow.pixel(59, 39)), 253);
    EXPECT_EQ(qGreen(glow.pixel(59, 39)), 204);
    EXPECT_EQ(qBlue(glow.pixel(59, 39)), 87);
}

} // namespace
