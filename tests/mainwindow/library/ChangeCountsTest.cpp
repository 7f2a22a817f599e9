// The change badges: counts of updated or moved items, "9+" above nine, hidden at none; and the
// scroll to the first row holding a change.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "ChangeCounts.h"
#include "TileTestSupport.h"
#include "XML.h"

using namespace tiletest;

namespace {

// Groups of five animations each; none changed.
QString Catalogue(int groups)
{
    // Builds a root with the given number of MOVIEGROUP elements of five MOVIE children each, with
    // no ISUPDATE or ISMOVED attribute anywhere, so every count starts at zero; Catalogue(3) gives
    // 15 items.
    QString xml = QStringLiteral("<MOVIEGROUPS>");
    for (int g = 0; g < groups; ++g) {
        xml += QStringLiteral("<MOVIEGROUP DISPLAYNAME=\"Group %1\">").arg(g);
        // Five items per group is what the tests index by: Element(g)->Element(i) with i from 0 to
        // 4, so Element(2)->Element(4) is the last item of the third group.
        for (int i = 0; i < 5; ++i)
            xml += QStringLiteral("<MOVIE SHORTDISPLAYNAME=\"m%1-%2\"/>").arg(g).arg(i);
        xml += QStringLiteral("</MOVIEGROUP>");
    }
    return xml + QStringLiteral("</MOVIEGROUPS>");
}

} // namespace

TEST(LibraryPanesChangeCounts, BadgeShowsTheCountUpToNineThenNinePlusAndHidesAtNone)
{
    TXMLElement list;
    list.XMLFromString(Catalogue(3));
    // Here the count reads attributes straight off the elements; the scroll test below reads them
    // through the bench's host instead.
    const TAttributeReader read = [](const TXMLElement *x, const QString &t) { return x->GetAttribute(t); };
    QWidget bar;
    QWidget *badge = new QWidget(&bar);
    // A fixed place and width give the centring check a known target: the label's x must be 100 +
    // (40 - label width) / 2.
    badge->setGeometry(100, 0, 40, 20);
    QLabel *label = new QLabel(&bar);
    // The parent is shown so that isVisible reports the badge's and label's own state, since Qt
    // reports a widget as not visible while any ancestor is hidden.
    bar.show();

    EXPECT_EQ(CountChangedItems(&list, badge, label, read), 0);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_FALSE(label->isVisible());

    // Updated and moved, any case; an item both updated and moved counts once.
    list.Element(0)->Element(1)->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("yes"));
    // This is the same element that is already marked updated, so it must still count once. The
    // "NO" on group 1's first item counts for nothing, which leaves 2: that element and the last
    // item of group 2.
    list.Element(0)->Element(1)->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
    list.Element(2)->Element(4)->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("Yes"));
    list.Element(1)->Element(0)->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("NO"));
    EXPECT_EQ(CountChangedItems(&list, badge, label, read), 2);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("2"));
    EXPECT_EQ(label->x(), badge->x() + (badge->width() - label->width()) / 2) << "centred over the badge";

    // Ten changed animations: "9+".
    QList<TXMLElement *> marked;
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 5; ++i) {
            marked << list.Element(g)->Element(i);
            marked.last()->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
        }
    // All ten items of groups 0 and 1 are now marked, and the moved last item of group 2 is still
    // marked, so the count is 10 + 1 = 11. Anything above nine shows as "9+".
    EXPECT_EQ(CountChangedItems(&list, badge, label, read), 11);
    EXPECT_EQ(label->text(), QStringLiteral("9+"));

    // Clearing every change hides badge and label.
    for (TXMLElement *e : marked) {
        e->clearAttribute(QStringLiteral("ISUPDATE"));
        e->clearAttribute(QStringLiteral("ISMOVED"));
    }
    // That item is not in marked, so it is cleared on its own here; without this the count would
    // stay at 1 and the badge would stay visible.
    list.Element(2)->Element(4)->clearAttribute(QStringLiteral("ISMOVED"));
    EXPECT_EQ(CountChangedItems(&list, badge, label, read), 0);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_FALSE(label->isVisible());
}

TEST(LibraryPanesChangeCounts, CountLabelClickScrollsTheFirstChangedRowToTheTop)
{
    TTileBench b;
    // At 300 pixels high, eight rows overflow the pane, so it can scroll.
    b.pane->setGeometry(0, 0, 900, 300);
    b.window->show();
    TXMLElement list;
    list.XMLFromString(Catalogue(8));
    const TAttributeReader read = [&](const TXMLElement *x, const QString &t) { return b.host.Attribute(x, t); };
    b.Refresh(&list, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"));
    const QList<TDragPanel *> rows = b.Rows();
    ASSERT_EQ(rows.size(), 8);

    // With no change anywhere, the call returns false and leaves the scroll position where it is.
    EXPECT_FALSE(ScrollToFirstChanged(b.pane, read));
    EXPECT_EQ(b.pane->verticalScrollBar()->value(), 0) << "nothing changed: nothing scrolls";

    list.Element(5)->Element(3)->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
    list.Element(6)->Element(0)->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
    // The value is set to 20 first so that a scroll position of zero cannot pass by chance. Group
    // 5 comes before group 6, so row 5 is the first changed row and must end up at the top.
    b.pane->verticalScrollBar()->setValue(20);
    ASSERT_TRUE(ScrollToFirstChanged(b.pane, read));
    // This polls, since the scroll can settle only after further events.
    QTRY_COMPARE_WITH_TIMEOUT(rows[5]->mapTo(b.pane->viewport(), QPoint(0, 0)).y(), 0, 30000);
}
