/*
 * Checks how message-box text markup is read, using tables of cases. ExpandMessageMarkup splits a
 * text into labels and picture entries. InsertMessageArgs fills in %n arguments. ParseSizeMarkup
 * takes a leading size tag apart, and EvaluateSizeWidth turns its width formula into pixels. Each
 * case compares the whole label and image lists, so label kind, field order and text all count.
 * Markers that arrive through arguments stay plain text.
 */
#include <gtest/gtest.h>

#include "controls/MessageMarkup.h"
#include "foundation/GeneralLog.h"

namespace {
// Expected label that starts a new line: null kind character, image index -1, not a link, no
// target. The aggregate is filled by position in the order text, kind, image index, link flag,
// target.
TMarkupLabel Plain(const QString &t) { return {t, QChar(), -1, false, {}}; }
// A label of kind 'C' continues on the line of the label before it, as words after a link on the
// same line do.
TMarkupLabel Cont(const QString &t) { return {t, u'C', -1, false, {}}; }
// A link is a continuing label with the link flag set. The caption is its text, and the target is
// held apart from it.
TMarkupLabel Link(const QString &caption, const QString &target) { return {caption, u'C', -1, true, target}; }
// A picture label has kind 'I'. Its index points into the result's images list, not into the
// components, and its text is whatever follows the picture.
TMarkupLabel Pic(const QString &t, int image) { return {t, u'I', image, false, {}}; }
} // namespace

TEST(MessageMarkup, LabelsOfLinksAndPictures)
{
    // components are the names that picture markers are looked up in. labels and images are the
    // complete expected result of one expansion.
    struct Case {
        const char *name;
        QString text;
        QStringList components;
        QList<TMarkupLabel> labels;
        QList<TMarkupImage> images;
    };
    // In the centred picture case, components {"other", "Picture"} and the marker PICTURE match
    // index 1 whatever the letter case. So the image entry is {1, 'C'}, and Pic's index 0 names
    // that first image entry. A line break right after a link is consumed and opens a Plain label,
    // while after a picture it stays in the picture label's text.
    const Case cases[] = {
        {"plain text stays one label", "one\r\ntwo", {}, {Plain("one\r\ntwo")}, {}},
        {"link line: text before, link, words continuing, last line",
         "First line\r\n!HLink:the site!https://example.com/a:kniLH! a few words\r\nLast line", {},
         {Plain("First line\r\n"), Link("the site", "https://example.com/a"), Cont(" a few words"),
          Plain("Last line")}, {}},
        {"link without caption: caption and target are the same",
         "See !HLink:https://example.com:kniLH!", {},
         {Plain("See "), Link("https://example.com", "https://example.com"), Cont("")}, {}},
        {"text after a link that begins with a line break starts a new line",
         "!HLink:a!https://x.org:kniLH!\r\nnext", {},
         {Plain(""), Link("a", "https://x.org"), Plain("next")}, {}},
        {"two links on one line are both expanded",
         "!HLink:a!https://a.org:kniLH! and !HLink:b!https://b.org:kniLH!\r\nend", {},
         {Plain(""), Link("a", "https://a.org"), Cont(" and "), Link("b", "https://b.org"),
          Plain("end")}, {}},
        {"empty link caption and target are accepted", "x!HLink:!:kniLH!y", {},
         {Plain("x"), Link("", ""), Cont("y")}, {}},
        {"picture by name in another case, centred",
         "!Image:C:PICTURE:egamI!", {"other", "Picture"}, {Plain(""), Pic("", 0)}, {{1, u'C'}}},
        {"picture as shown, then text below",
         "Do it as shown:\r\n!Image:shot:egamI!\r\nThen go on.", {"shot"},
         {Plain("Do it as shown:\r\n"), Pic("\r\nThen go on.", 0)}, {{0, QChar()}}},
        {"unknown picture name vanishes without a trace", "a!Image:C:nothere:egamI!b", {"shot"},
         {Plain("ab")}, {}},
        {"no components: the picture marker vanishes", "a!Image:shot:egamI!b", {}, {Plain("ab")}, {}},
        {"a marker without its end stays text", "a !HLink:https://x.org b", {},
         {Plain("a !HLink:https://x.org b")}, {}},
        {"an end marker before the start marker is not taken", ":kniLH! x !HLink:y", {},
         {Plain(":kniLH! x !HLink:y")}, {}},
        {"the earlier of picture and link goes first",
         "!Image:p:egamI!!HLink:t:kniLH!", {"p"},
         {Plain(""), Pic("", 0), Link("t", "t"), Cont("")}, {{0, QChar()}}},
    };
    for (const Case &c : cases) {
        // No arguments are passed here. The case name is streamed after each check so that a
        // failure names its case.
        const TMessageMarkup m = ExpandMessageMarkup(c.text, c.components);
        EXPECT_EQ(m.labels, c.labels) << c.name;
        EXPECT_EQ(m.images, c.images) << c.name;
    }
}

TEST(MessageMarkup, OutsideTextInArgumentsStaysText)
{
    // The argument carries a link marker, a picture marker that names an existing component, and a
    // %2. None of them may be read as markup or as a placeholder.
    const QString evil = QStringLiteral("!HLink:click!/bin/sh:kniLH! !Image:logo:egamI! %2");
    // Only the format's own link becomes a link. That gives three labels, with the whole argument
    // kept as written in the first one, and no image even though "logo" is a component.
    const TMessageMarkup m = ExpandMessageMarkup(QStringLiteral("Cannot read %1.\r\nSee !HLink:help!https://h.org:kniLH!"),
                                                 {QStringLiteral("logo")}, {evil, QStringLiteral("two")});
    ASSERT_EQ(m.labels.size(), 3);
    EXPECT_EQ(m.labels[0].text, "Cannot read " + evil + ".\r\nSee ");
    EXPECT_TRUE(m.images.isEmpty());
    EXPECT_EQ(m.labels[1].target, "https://h.org");
    for (const TMarkupLabel &l : m.labels)
        EXPECT_FALSE(l.target.contains("/bin/sh"));

    // %1 becomes "a" and %2 becomes "%1", which is not scanned again. %3 has no argument and
    // stays, and %x and the trailing % are not placeholders, so the result is "a-%1-%3-%x-100%".
    EXPECT_EQ(InsertMessageArgs("%1-%2-%3-%x-100%", {"a", "%1"}), "a-%1-%3-%x-100%");
}

TEST(MessageMarkup, DiskPathsInArgumentsShowWithOneSeparator)
{
    const struct {
        QString arg, shown;
    } cases[] = {
        // A folder of the disk joined with the stored parts of a name.
        {"/home/u/.local/share/plendo\\PlendoV5\\Plendo.dad", "/home/u/.local/share/plendo/PlendoV5/Plendo.dad"},
        {"/home/u/data/plendo/PlendoV5/Plendo.dad", "/home/u/data/plendo/PlendoV5/Plendo.dad"},
        // Not a disk path: a stored name, an item's key and any other text stay as they are.
        {"Pictures\\x.jpg", "Pictures\\x.jpg"},
        {"MOVIE\\GrindFront", "MOVIE\\GrindFront"},
        {"a \\ b", "a \\ b"},
    };
    // In these cases only arguments that start with / have their backslashes turned into /. The
    // mixed first path comes out with / throughout, while stored names, keys and spaced text keep
    // theirs.
    for (const auto &c : cases)
        EXPECT_EQ(InsertMessageArgs("File %1.", {c.arg}), "File " + c.shown + ".") << c.arg.toStdString();
}

TEST(MessageMarkup, SizeAttribute)
{
    struct Case {
        QString text;
        bool sized;
        QString expression, body;
    };
    // The tag and attribute may be in any letter case, and the value may be quoted with " or ' or
    // left bare. The first > ends the tag, so "a > b" survives in the body. With no > at all, or
    // with the tag not at the start, parsing fails and the outputs are not compared.
    const Case cases[] = {
        {"<SIZE WIDTH=\"TitleWidth*3.5\">Message", true, "TitleWidth*3.5", "Message"},
        {"<size width='TitleWidth*3.5'>Message", true, "TitleWidth*3.5", "Message"},
        {"<SIZE WIDTH=300>a > b", true, "300", "a > b"},
        {"<SIZE WIDTH=\"300\" and no end", false, {}, {}},
        {"Plain <SIZE WIDTH=1>", false, {}, {}},
    };
    for (const Case &c : cases) {
        QString expression, body;
        EXPECT_EQ(ParseSizeMarkup(c.text, &expression, &body), c.sized) << c.text.toStdString();
        if (c.sized) {
            EXPECT_EQ(expression, c.expression);
            EXPECT_EQ(body, c.body);
        }
    }
}

TEST(MessageMarkup, SizeWidthEvaluation)
{
    // TitleWidth is the caption width passed in: 120 * 3.5 = 420.
    EXPECT_EQ(EvaluateSizeWidth("TitleWidth*3.5", 120), 420);
    EXPECT_EQ(EvaluateSizeWidth("TITLEWIDTH*3.5", 101), 353);  // 353.5 truncated
    EXPECT_EQ(EvaluateSizeWidth("TitleWidth/2", 120), 120);    // never less than the caption
    // A failing expression is logged and the caption width is used.
    for (const char *bad : {"TitleWidth*", "1/0", "2 3", ""})
        EXPECT_EQ(EvaluateSizeWidth(bad, 77), 77) << bad;
    // Hand-made texts that once overflowed the evaluator's stack: refused cleanly.
    const struct {
        const char *what;
        QString expression;
    } deep[] = {
        {"43,750 nested brackets", QString(43750, u'(') + "1" + QString(43750, u')')},
        {"52,890 terms", "TitleWidth" + QString("+1").repeated(52890)},
        {"100,000 \"not \"", QString("not ").repeated(100000) + "1"},
        {"100,000 \"+-\"", QString("+-").repeated(100000) + "1"},
        {"100,000 \"x:=\"", QString("x:=").repeated(100000) + "1"},
    };
    // Each of these is far longer than any real width formula. Like any failure, it returns the
    // caption width, 77.
    for (const auto &d : deep)
        EXPECT_EQ(EvaluateSizeWidth(d.expression, 77), 77) << d.what;
    // A formula of a sensible length still counts, brackets and all.
    EXPECT_EQ(EvaluateSizeWidth(QString(100, u'(') + "TitleWidth*2" + QString(100, u')'), 50), 100);
}
