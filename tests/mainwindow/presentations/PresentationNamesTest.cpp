// Unique names and the one blank presentation at the end of the user's list.
#include <gtest/gtest.h>

#include "PresentationNames.h"
#include "XML.h"

namespace {

// Builds one string per child of list from its Name attribute, with "+" added when the child holds
// any elements, so an expected list can tell a presentation with items from an empty one; a child
// without a Name yields "", as the blank rows below show.
QStringList Names(const TXMLElement &list)
{
    QStringList names;
    for (const TXMLElement *child : list.Elements())
        names.append(child->GetAttribute(QStringLiteral("Name")) + (child->ElementCount() ? QStringLiteral("+") : QString()));
    return names;
}

} // namespace

TEST(PresentationNames, UniqueNames)
{
    struct Case {
        const char *what;
        QString name;
        QStringList taken;
        QString expected;
    };
    // Worked traces: for "A (2) (7)" only the last " (7)" is taken off, leaving "A (2)", which is
    // taken, so the lowest free counter 1 gives "A (2) (1)"; for "B" with "B" and "B (2)" taken,
    // counter 1 is still free and is used before 3.
    const Case cases[] = {
        {"a free name stays", "Demo", {"Other"}, "Demo"},
        {"a taken name is counted", "Demo", {"Demo"}, "Demo (1)"},
        {"a counted name counts on", "Demo (1)", {"Demo", "Demo (1)"}, "Demo (2)"},
        {"text after the number is dropped", "Demo (3) old", {"Other"}, "Demo"},
        {"case is ignored", "demo", {"Demo"}, "demo (1)"},
        {"the last number counts", "A (2) (7)", {"A (2)"}, "A (2) (1)"},
        {"a number without blank is kept", "Demo(1)", {}, "Demo(1)"},
        {"the blank presentation's name is taken", "", {""}, " (1)"},
        {"gaps are filled", "B", {"B", "B (2)"}, "B (1)"},
    };
    // Each case's what string is streamed into a failure, so a broken expectation names its case.
    for (const Case &c : cases)
        EXPECT_EQ(UniqueName(c.name, c.taken), c.expected) << c.what;

    TXMLElement list;
    // Holds "A", "a (1)" and one unnamed blank; names compare without case, so "A" and "a (1)"
    // together use up counters 0 and 1 for the base "A".
    list.XMLFromString(QStringLiteral("<SEQUENCES><SEQUENCE Name=\"A\"/><SEQUENCE Name=\"a (1)\"/><SEQUENCE/></SEQUENCES>"));
    EXPECT_EQ(UniqueChildName(&list, QStringLiteral("A")), QStringLiteral("A (2)"));
    // Blanks around a name go; a name of blanks (a received unnamed presentation) is a new one.
    EXPECT_EQ(UniqueChildName(&list, QStringLiteral("  A  ")), QStringLiteral("A (2)"));
    // Both the null string and a string of blanks map to the default name, which nobody in this
    // list holds, so it comes back without a counter.
    for (const QString &blank : {QString(), QStringLiteral("   ")})
        EXPECT_EQ(UniqueChildName(&list, blank), QStringLiteral("New Presentation"));
}

TEST(PresentationNames, ExactlyOneBlankAtTheEnd)
{
    struct Case {
        const char *what;
        const char *xml;
        QStringList expected; // names, "+" for a presentation with items
        // How many elements the check hands to the callback, which is one fewer than the stored
        // blanks when a list holds several.
        int forgotten;
    };
    // In the last case the NOTE has no Name and so shows as "", and a fresh SEQUENCE blank is
    // still added after it. That is why the list ends "", "". In the named case "New Presentation"
    // is taken, so the unnamed one with items gets counter 1.
    const Case cases[] = {
        {"an empty list gets its blank", "<SEQUENCES/>", {""}, 0},
        {"a blank at the end stays", "<SEQUENCES><SEQUENCE Name=\"A\"/><SEQUENCE/></SEQUENCES>", {"A", ""}, 0},
        {"a blank before the end moves there",
         "<SEQUENCES><SEQUENCE/><SEQUENCE Name=\"A\"><MOVIE Name=\"m\"/></SEQUENCE></SEQUENCES>", {"A+", ""}, 0},
        {"three stored blanks give one", "<SEQUENCES><SEQUENCE/><SEQUENCE Name=\"A\"/><SEQUENCE/><SEQUENCE/></SEQUENCES>",
         {"A", ""}, 2},
        {"an unnamed presentation with items is named",
         "<SEQUENCES><SEQUENCE Name=\"New Presentation\"/><SEQUENCE><MOVIE Name=\"m\"/></SEQUENCE></SEQUENCES>",
         {"New Presentation", "New Presentation (1)+", ""}, 0},
        {"other tags are not blanks", "<SEQUENCES><SEQUENCE Name=\"A\"/><NOTE/></SEQUENCES>", {"A", "", ""}, 0},
    };
    for (const Case &c : cases) {
        TXMLElement list;
        list.XMLFromString(QString::fromLatin1(c.xml));
        int forgotten = 0;
        // Every element the check gives up passes through this callback; the test asserts each is
        // blank and counts them against forgotten.
        CheckBlankSequence(&list, QStringLiteral("SEQUENCE"), [&](TXMLElement *e) {
            EXPECT_TRUE(IsBlankPresentation(e)) << c.what;
            ++forgotten;
        });
        EXPECT_EQ(Names(list), c.expected) << c.what;
        EXPECT_EQ(forgotten, c.forgotten) << c.what;
        // The last child must be a SEQUENCE, so in the NOTE case the NOTE cannot count as the
        // trailing blank.
        const TXMLElement *last = list.Element(list.ElementCount() - 1);
        EXPECT_EQ(last->Name(), QStringLiteral("SEQUENCE")) << c.what;
        EXPECT_TRUE(IsBlankPresentation(last)) << c.what;
        // Settled: a second check changes nothing.
        const QString before = list.AsString();
        // An empty callback is allowed; the serialized list must come out identical, so the check
        // is idempotent on a settled list.
        CheckBlankSequence(&list, QStringLiteral("SEQUENCE"), {});
        EXPECT_EQ(list.AsString(), before) << c.what;
    }
}
