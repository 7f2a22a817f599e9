// The tile-list builder on a small catalogue (two groups of three items) and a folder of three
// pictures and a text file; what a refresh keeps is compared by widget identity.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTest>

#include "GeneralLog.h"
#include "Params.h"
#include "QuilLabel.h"
#include "TemplateClones.h"
#include "TestSupport.h"
#include "TileTestSupport.h"
#include "../form/FormWait.h"

using namespace tiletest;

namespace {

// Two MOVIEGROUP elements of three MOVIE children each. The thumbnails a.png, b.png and c.png are
// the three pictures the Fixture writes, and the second group reuses them. Cases reach items as
// Element(group)->Element(item), so Element(1)->Element(1) is m5 with the short name "Five".
const char *const kGroups =
    "<MOVIEGROUPS>"
    "<MOVIEGROUP Name=\"g1\" DISPLAYNAME=\"First group\">"
    "<MOVIE Name=\"m1\" SHORTDISPLAYNAME=\"One\" DISPLAYNAME=\"Movie one\" THUMBNAIL=\"a.png\"/>"
    "<MOVIE Name=\"m2\" SHORTDISPLAYNAME=\"Two\" DISPLAYNAME=\"Movie two\" THUMBNAIL=\"b.png\"/>"
    "<MOVIE Name=\"m3\" SHORTDISPLAYNAME=\"Three\" DISPLAYNAME=\"Movie three\" THUMBNAIL=\"c.png\"/>"
    "</MOVIEGROUP>"
    "<MOVIEGROUP Name=\"g2\" DISPLAYNAME=\"Second group\">"
    "<MOVIE Name=\"m4\" SHORTDISPLAYNAME=\"Four\" DISPLAYNAME=\"Movie four\" THUMBNAIL=\"a.png\"/>"
    "<MOVIE Name=\"m5\" SHORTDISPLAYNAME=\"Five\" DISPLAYNAME=\"Movie five\" THUMBNAIL=\"b.png\"/>"
    "<MOVIE Name=\"m6\" SHORTDISPLAYNAME=\"Six\" DISPLAYNAME=\"Movie six\" THUMBNAIL=\"c.png\"/>"
    "</MOVIEGROUP>"
    "</MOVIEGROUPS>";

// QPointer turns each raw tile pointer into a guarded one. A tile that a later refresh deletes
// then reads back as null instead of a dangling address. Comparing a snapshot taken before a
// refresh with the list after it therefore catches both replaced and freed widgets.
QList<QPointer<QWidget>> Snapshot(const QList<QWidget *> &tiles)
{
    QList<QPointer<QWidget>> s;
    for (QWidget *w : tiles)
        s.append(w);
    return s;
}

// True only when both lists have the same length and each position holds the very same widget. A
// reused tile that moved to another position counts as a difference. A freed tile's null QPointer
// matches no live pointer in the list after.
bool Same(const QList<QPointer<QWidget>> &before, const QList<QWidget *> &after)
{
    // Different lengths mean tiles were added or removed, so the rows cannot hold the same
    // widgets.
    if (before.size() != after.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i].data() != after[i])
            return false;
    return true;
}

// Title, Shape and Brush find a tile part by its object name. Brush converts the shape's brush to
// TColor, so it can be compared with kChangedItemColor and kMovedItemColor.
QLabel *Title(QWidget *tile) { return SubControl<QLabel>(tile, QStringLiteral("lDropTitle")); }
TQuilShape *Shape(QWidget *parent, const char *name) { return SubControl<TQuilShape>(parent, QString::fromLatin1(name)); }
TColor Brush(const TQuilShape *s) { return FromQColor(s->Brush().color()); }

// Writes the three thumbnail pictures and parses kGroups into list before any case runs. It shows
// the window so that tiles can be painted and ask for thumbnails. Each case builds its own
// Fixture, so marks or attributes set by one case never reach another.
struct Fixture : TTileBench {
    TXMLElement list;
    Fixture()
    {
        Picture(QStringLiteral("a.png"), Qt::red);
        Picture(QStringLiteral("b.png"), Qt::green);
        Picture(QStringLiteral("c.png"), Qt::blue);
        list.XMLFromString(QString::fromLatin1(kGroups));
        window->show();
    }
};

// A trace name paired with the case body, which works on the fixture it is given.
struct Case {
    const char *name;
    std::function<void(Fixture &)> run;
};

// TileBuilder.Cases runs these cases in order, each on a fresh Fixture.
const Case kCases[] = {
    {"an unchanged second call keeps every tile and thumbnail request",
     [](Fixture &f) {
         // Refresh returns the index just past the last row it filled. Starting at row 0 with two
         // groups, that is 2.
         EXPECT_EQ(f.Refresh(&f.list, "MOVIEGROUP", "MOVIE"), 2);
         ASSERT_EQ(f.Rows().size(), 2);
         // The rows are kept as guarded pointers too, so the second refresh can be checked to
         // reuse both row panels.
         const auto rows = Snapshot({f.Rows()[0], f.Rows()[1]});
         const auto tiles0 = Snapshot(f.Tiles(f.Rows()[0]));
         const auto tiles1 = Snapshot(f.Tiles(f.Rows()[1]));
         EXPECT_EQ(tiles0.size(), 3);
         // A thumbnail is asked for when its tile is first painted or its picture is asked for;
         // the worker is held so that the queue can be counted.
         EXPECT_EQ(f.cache->PendingActions(), 0) << "no thumbnail is made before its tile is seen";
         // The paused worker leaves every queued action in place, so the queue length stays
         // countable until Pause(false).
         f.cache->Pause(true);
         for (const auto &tiles : {tiles0, tiles1})
             for (QWidget *t : tiles) {
                 // Every tile's picture must already be flagged as requested. Image() then asks
                 // for it, which queues its thumbnail: 3 tiles times 2 rows gives 6.
                 auto *p = SubControl<TTilePicture>(t, QStringLiteral("iDrop"));
                 ASSERT_TRUE(p && p->Requested());
                 p->Image();
             }
         const int queued = f.cache->PendingActions();
         EXPECT_EQ(queued, 6) << "every tile's thumbnail is queued once it is wanted";
         // The short name becomes the title text and the full display name becomes its tooltip,
         // here for m2.
         EXPECT_EQ(Title(tiles0[1])->text(), QStringLiteral("Two"));
         EXPECT_EQ(Title(tiles0[1])->toolTip(), QStringLiteral("Movie two"));
         // A count of drag-template clones that stays the same over the second refresh proves no
         // new tile widget was cloned.
         const int made = TemplateClonesMade(f.look->bpDragTemplate);
         EXPECT_EQ(f.Refresh(&f.list, "MOVIEGROUP", "MOVIE"), 2);
         EXPECT_TRUE(f.Rows()[0] == rows[0] && f.Rows()[1] == rows[1]);
         EXPECT_TRUE(Same(tiles0, f.Tiles(f.Rows()[0])));
         EXPECT_TRUE(Same(tiles1, f.Tiles(f.Rows()[1])));
         // An equal queue length shows the reused tiles did not request their thumbnails again.
         EXPECT_EQ(f.cache->PendingActions(), queued) << "no request is made again";
         EXPECT_EQ(TemplateClonesMade(f.look->bpDragTemplate), made);
         // Resuming the worker lets the queued work run before the fixture goes away.
         f.cache->Pause(false);
     }},
    {"one added child rebuilds that row only",
     [](Fixture &f) {
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE");
         const auto tiles0 = Snapshot(f.Tiles(f.Rows()[0]));
         const auto tiles1 = Snapshot(f.Tiles(f.Rows()[1]));
         // Every title is overwritten first. A kept row would still show "marked", while a rebuilt
         // row gets its titles back from the data.
         for (const auto &t : tiles0 + tiles1)
             Title(t)->setText(QStringLiteral("marked"));
         // The new MOVIE goes into the second group and has only a short name, so the row grows
         // from three tiles to four.
         TXMLElement *added = f.list.Element(1)->NewElement(QStringLiteral("MOVIE"));
         added->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("Seven"));
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE");
         const QList<QWidget *> now1 = f.Tiles(f.Rows()[1]);
         ASSERT_EQ(now1.size(), 4);
         // The first three tiles are the old widgets at the same positions; only the fourth is
         // new.
         EXPECT_TRUE(Same(tiles1, now1.mid(0, 3))) << "tiles are reused by position";
         EXPECT_EQ(Title(now1[3])->text(), QStringLiteral("Seven"));
         // The reused tile shows "Four" again, so the changed row was refilled from its data, not
         // merely extended.
         EXPECT_EQ(Title(now1[0])->text(), QStringLiteral("Four")) << "the changed row is rebuilt";
         EXPECT_TRUE(Same(tiles0, f.Tiles(f.Rows()[0])));
         // The first group did not change, so its tiles keep even the text set on them by hand.
         EXPECT_EQ(Title(tiles0[0])->text(), QStringLiteral("marked")) << "the unchanged row is kept as it is";
     }},
    {"continueAt appends and only isFinal trims",
     [](Fixture &f) {
         // With isFinal false and continueAt 0, this fills rows 0 and 1 and returns 2 as the place
         // to continue.
         const int next = f.Refresh(&f.list, "MOVIEGROUP", "MOVIE", false, 0);
         TXMLElement more;
         more.XMLFromString(QStringLiteral("<ALBUMS><ALBUM Name=\"x\" DISPLAYNAME=\"Extra\"><MOVIE SHORTDISPLAYNAME=\"E\"/></ALBUM></ALBUMS>"));
         // Continuing at 2 with another list and tag appends its one ALBUM as a third row, and the
         // return becomes 3.
         EXPECT_EQ(f.Refresh(&more, "ALBUM", "MOVIE", true, next), 3);
         ASSERT_EQ(f.Rows().size(), 3);
         EXPECT_EQ(ControlElement(f.Rows()[2]), more.Element(0));
         // A shorter list without isFinal leaves the surplus rows ...
         TXMLElement one;
         one.XMLFromString(QStringLiteral("<L><MOVIEGROUP DISPLAYNAME=\"Only\"><MOVIE SHORTDISPLAYNAME=\"o\"/></MOVIEGROUP></L>"));
         // The one-row list refills row 0. Without isFinal, the two later rows are left as they
         // are.
         EXPECT_EQ(f.Refresh(&one, "MOVIEGROUP", "MOVIE", false, 0), 1);
         EXPECT_EQ(f.Rows().size(), 3);
         // ... the final call removes them.
         EXPECT_EQ(f.Refresh(&one, "MOVIEGROUP", "MOVIE", true, 0), 1);
         EXPECT_EQ(f.Rows().size(), 1);
         EXPECT_EQ(f.Tiles(f.Rows()[0]).size(), 1);
     }},
    {"an empty tag1 shows the list itself as the only row",
     [](Fixture &f) {
         TXMLElement *group = f.list.Element(0);
         // With an empty tag1 the group element itself becomes the row, and its three MOVIE
         // children become the tiles.
         EXPECT_EQ(f.Refresh(group, QString(), "MOVIE"), 1);
         ASSERT_EQ(f.Rows().size(), 1);
         EXPECT_EQ(ControlElement(f.Rows()[0]), group);
         EXPECT_EQ(f.Tiles(f.Rows()[0]).size(), 3);
     }},
    {"the search summary row shows its comment and no buttons",
     [](Fixture &f) {
         // The summary element is set on the search state and the list has no groups. The refresh
         // still makes one row, the summary row.
         TXMLElement summary(QStringLiteral("MARKER"));
         TXMLElement empty(QStringLiteral("MOVIEGROUPS"));
         f.search.searchSummaryXML = &summary;
         f.search.searchSummaryComment = QStringLiteral("Results found in the Movies panel");
         EXPECT_EQ(f.Refresh(&empty, "MOVIEGROUP", "MOVIE"), 1);
         ASSERT_EQ(f.Rows().size(), 1);
         TDragPanel *row = f.Rows()[0];
         const QList<QWidget *> children = row->ControlList();
         // The summary row holds two controls. The second is the caption placeholder, named after
         // its row with "_lCaption".
         ASSERT_EQ(children.size(), 2);
         auto *placeholder = qobject_cast<TQuilPanel *>(children[1]);
         ASSERT_TRUE(placeholder);
         EXPECT_EQ(placeholder->objectName(), row->objectName() + QStringLiteral("_lCaption"));
         EXPECT_EQ(placeholder->Caption(), f.search.searchSummaryComment);
         EXPECT_TRUE(placeholder->CaptionAlignment() & Qt::AlignTop);
         // Button names contain "Visible" (as bVisibleDeletable below shows). No such object may
         // stay in a summary row's info area.
         for (QObject *o : row->InfoArea()->children())
             EXPECT_FALSE(o->objectName().contains(QLatin1String("Visible"))) << "button left: " << o->objectName().toStdString();
         // With the summary cleared, a normal refresh reuses row 0. Its info area must regain its
         // children, so leaving summary mode restores the buttons.
         f.search.searchSummaryXML = nullptr;
         f.search.searchSummaryComment.clear();
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE");
         EXPECT_TRUE(f.Rows()[0]->InfoArea()->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
     }},
    {"the blank presentation shows its placeholder and only Import",
     [](Fixture &f) {
         TXMLElement seqs;
         // The second SEQUENCE has no attributes and no children, and it is the row shown as the
         // blank presentation.
         seqs.XMLFromString(QStringLiteral("<SEQUENCES><SEQUENCE Name=\"s1\" DISPLAYNAME=\"Mine\"><MOVIE SHORTDISPLAYNAME=\"a\"/></SEQUENCE><SEQUENCE/></SEQUENCES>"));
         // "*" as the child tag. Both SEQUENCE elements give rows, so the return is 2.
         EXPECT_EQ(f.Refresh(&seqs, "SEQUENCE", "*"), 2);
         TDragPanel *blank = f.Rows()[1];
         const QList<QWidget *> children = blank->ControlList();
         ASSERT_EQ(children.size(), 2);
         auto *placeholder = qobject_cast<TQuilPanel *>(children[1]);
         ASSERT_TRUE(placeholder);
         EXPECT_EQ(placeholder->Caption(), QStringLiteral("Drag an animation or picture here to create a new Presentation."));
         EXPECT_TRUE(placeholder->CaptionAlignment() & Qt::AlignVCenter);
         // The blank row's own caption label stays empty; its text is in the placeholder instead.
         EXPECT_EQ(SubControl<QLabel>(blank->InfoArea(), QStringLiteral("lCaption"))->text(), QString());
         QStringList shown;
         // Collects the part after "Visible" of each non-hidden button: "bVisibleImport" gives
         // "Import". The only one allowed is Import.
         for (QObject *o : blank->InfoArea()->children())
             if (o->objectName().contains(QLatin1String("Visible")) && !static_cast<QWidget *>(o)->isHidden())
                 shown << o->objectName().section(QStringLiteral("Visible"), 1);
         EXPECT_EQ(shown, QStringList{QStringLiteral("Import")});
         // The first, ordinary presentation row takes its hint from the keyword list for the
         // SEQUENCE tag.
         EXPECT_EQ(SubControl<QWidget>(f.Rows()[0]->InfoArea(), QStringLiteral("bVisibleDeletable"))->toolTip(),
                   QStringLiteral("Delete Presentation"))
             << "hints come from the keyword list for the group's tag";
     }},
    {"the blank row's placeholder wraps at word boundaries within its row at any pane width",
     [](Fixture &f) {
         // Splitting the text on spaces gives the words a correctly wrapped line may hold whole.
         const QString text = QStringLiteral("Drag an animation or picture here to create a new Presentation.");
         const QStringList words = text.split(u' ');
         TXMLElement seqs;
         seqs.XMLFromString(QStringLiteral("<SEQUENCES><SEQUENCE/></SEQUENCES>"));
         // The pane as wide as in a 1024-pixel window, then narrower, then narrower than the row's
         // tiles leave room for the whole text.
         for (const int paneWidth : {530, 330, 250}) {
             SCOPED_TRACE(paneWidth);
             f.pane->resize(paneWidth, 700);
             f.Refresh(&seqs, "SEQUENCE", "*");
             TDragPanel *row = f.Rows()[0];
             auto *placeholder = qobject_cast<TQuilPanel *>(row->ControlList().value(1));
             ASSERT_TRUE(placeholder);
             EXPECT_TRUE(placeholder->CaptionWordWrap());
             // The row's rect is in the row's own coordinates, and so is the placeholder's
             // geometry, since it is the row's child.
             EXPECT_TRUE(row->rect().contains(placeholder->geometry())) << "the placeholder stays inside its row";
             EXPECT_LE(row->geometry().right(), f.pane->viewport()->width()) << "the row stays inside the pane";
             const QStringList lines = placeholder->CaptionLines();
             ASSERT_FALSE(lines.isEmpty());
             const QFontMetrics fm(placeholder->font());
             const QRect inner = placeholder->InnerRect();
             // All wrapped lines, at the font's line spacing, must fit the placeholder's inner
             // height.
             EXPECT_LE(int(lines.size()) * fm.lineSpacing(), inner.height());
             for (const QString &line : lines) {
                 EXPECT_LE(fm.horizontalAdvance(line), inner.width()) << line.toStdString();
                 // Every piece is a whole word, or a word's start ending in the ellipsis.
                 for (const QString &piece : line.split(u' ', Qt::SkipEmptyParts))
                     EXPECT_TRUE(words.contains(piece) || piece.endsWith(QChar(0x2026))) << piece.toStdString();
             }
             // Only the widest pane promises the full text. At narrower widths a cut text is
             // allowed, but its last line must end in the ellipsis.
             if (paneWidth == 530)
                 EXPECT_EQ(lines.join(u' '), text) << "at a 1024-pixel window the whole text shows";
             else if (lines.join(u' ') != text)
                 EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << "a cut text ends in the ellipsis";
         }
     }},
    {"an ISUPDATE frame and its row backdrop survive a later ISMOVED item",
     [](Fixture &f) {
         // m1 is marked as updated, with an update text that carries a trailing line break; m3 is
         // marked as moved.
         f.list.Element(0)->Element(0)->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("yes"));
         f.list.Element(0)->Element(0)->SetAttribute(QStringLiteral("DISPLAYUPDATE"), QStringLiteral("New cut\r\n"));
         f.list.Element(0)->Element(2)->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE");
         const QList<QWidget *> tiles = f.Tiles(f.Rows()[0]);
         EXPECT_EQ(Brush(Shape(tiles[0], "sDropBack")), kChangedItemColor);
         // The update text is appended to the display name after a line break, and its own
         // trailing CR LF is dropped.
         EXPECT_EQ(Title(tiles[0])->toolTip(), QStringLiteral("Movie one\r\nNew cut"));
         EXPECT_EQ(Brush(Shape(tiles[2], "sDropBack")), kMovedItemColor);
         // This is the row's name backdrop in the info area. It must keep the update colour even
         // though a moved item comes after the updated one in the row.
         TQuilShape *back = Shape(f.Rows()[0]->InfoArea(), "sNameBack");
         EXPECT_FALSE(back->isHidden());
         EXPECT_EQ(Brush(back), kChangedItemColor) << "the update colour, once set, stays";
         EXPECT_FALSE(SubControl<QWidget>(f.Rows()[0]->InfoArea(), QStringLiteral("lOrderChangedLabel"))->isHidden());
         // The second group has no changed or moved item, so its backdrop stays hidden.
         EXPECT_TRUE(Shape(f.Rows()[1]->InfoArea(), "sNameBack")->isHidden());
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE");
         // "back" is the widget found before the second refresh, so this also shows that the
         // backdrop widget itself survived.
         EXPECT_FALSE(back->isHidden()) << "an unchanged refresh keeps the backdrop";
         EXPECT_EQ(Brush(back), kChangedItemColor);
     }},
    {"DISABLED beginning with t adds the mask and clearing it removes it",
     [](Fixture &f) {
         // "true" begins with t, which the case title names as the rule for disabling. The item is
         // m5, the second tile of row 1.
         f.list.Element(1)->Element(1)->SetAttribute(QStringLiteral("DISABLED"), QStringLiteral("true"));
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE");
         QWidget *tile = f.Tiles(f.Rows()[1])[1];
         // The mask is a TTilePicture child of the tile, named "di_" plus the tile's object name.
         auto *mask = tile->findChild<TTilePicture *>(QStringLiteral("di_") + tile->objectName());
         ASSERT_TRUE(mask);
         EXPECT_EQ(mask->geometry(), tile->rect());
         // Being the last child puts the mask above its sibling parts when they are painted.
         EXPECT_EQ(tile->children().last(), mask) << "in front";
         // The neighbouring tile, which is not disabled, has no mask.
         EXPECT_FALSE(f.Tiles(f.Rows()[1])[0]->findChild<TTilePicture *>(QStringLiteral("di_") + f.Tiles(f.Rows()[1])[0]->objectName()));
         f.list.Element(1)->Element(1)->SetAttribute(QStringLiteral("DISABLED"), QString());
         // The forced refresh reuses the same tile widget. The mask child must be removed from it,
         // not left behind.
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE", true, 0, smNoSearch, true);
         EXPECT_FALSE(tile->findChild<TTilePicture *>(QStringLiteral("di_") + tile->objectName()));
     }},
    {"the folder group shows its pictures, not the text file; a missing FOLDER shows no tile",
     [](Fixture &f) {
         // The .png, .PNG and .jpg files all count as pictures, so upper-case extensions count
         // too; notes.txt must not appear.
         f.Picture(QStringLiteral("album/p1.png"), Qt::yellow);
         f.Picture(QStringLiteral("album/p2.PNG"), Qt::cyan);
         f.Picture(QStringLiteral("album/p3.jpg"), Qt::magenta);
         QFile txt(f.tmp.path() + QStringLiteral("/album/notes.txt"));
         ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
         txt.write("text");
         txt.close();
         TXMLElement albums;
         // The second album names a folder that does not exist. It still gets a row, but no tiles.
         albums.XMLFromString(QStringLiteral("<ALBUMS><ALBUM SEQ=\"1\" FOLDER=\"album\"/><ALBUM SEQ=\"2\" FOLDER=\"gone\"/></ALBUMS>"));
         EXPECT_EQ(f.Refresh(&albums, "ALBUM", "!Dir"), 2);
         QStringList titles;
         for (QWidget *t : f.Tiles(f.Rows()[0]))
             titles << Title(t)->text();
         // Sorted first, because this case checks which pictures appear, not their order.
         titles.sort();
         EXPECT_EQ(titles, (QStringList{"p1", "p2", "p3"}));
         // Filling the row adds one child element per picture to the ALBUM, each with a FILENAME
         // under the temporary folder.
         EXPECT_EQ(albums.Element(0)->ElementCount(), 3);
         EXPECT_EQ(albums.Element(0)->Element(0)->GetAttribute(QStringLiteral("FILENAME")).left(f.tmp.path().size()), f.tmp.path());
         // Only the folder that exists is added to the host's watch list.
         EXPECT_EQ(f.host.watched.size(), 1) << "only the existing folder is watched";
         EXPECT_EQ(f.Tiles(f.Rows()[1]).size(), 0);
         // The album's caption begins with its SEQ number.
         EXPECT_TRUE(SubControl<QLabel>(f.Rows()[0]->InfoArea(), QStringLiteral("lCaption"))->text().startsWith(QStringLiteral("#1 ")));
         // Found again, not added again.
         f.Refresh(&albums, "ALBUM", "!Dir", true, 0, smNoSearch, true);
         EXPECT_EQ(albums.Element(0)->ElementCount(), 3);
     }},
    {"an album row keeps its tiles while its folder is unchanged and follows added, removed and renamed pictures",
     [](Fixture &f) {
         // Three pictures plus a hidden .png and a directory named like a picture. Neither of the
         // last two may become a tile.
         for (const char *name : {"p1.png", "p2.png", "p3.jpg"})
             f.Picture(QStringLiteral("album/") + QLatin1String(name), Qt::yellow);
         f.Picture(QStringLiteral("album/.hidden.png"), Qt::cyan);
         ASSERT_TRUE(QDir().mkpath(f.tmp.path() + QStringLiteral("/album/folder.png")));
         TXMLElement albums;
         albums.XMLFromString(QStringLiteral("<ALBUMS><ALBUM SEQ=\"1\" FOLDER=\"album\"/></ALBUMS>"));
         // Reads row 0's tiles on each call, so it sees whatever the latest refresh built.
         const auto titles = [&] {
             QStringList t;
             for (QWidget *tile : f.Tiles(f.Rows()[0]))
                 t << Title(tile)->text();
             return t;
         };
         f.Refresh(&albums, "ALBUM", "!Dir");
         EXPECT_EQ(titles(), (QStringList{"p1", "p2", "p3"})) << "in name order; no hidden file, no folder";
         TXMLElement *album = albums.Element(0);
         const auto tiles = Snapshot(f.Tiles(f.Rows()[0]));
         // The child stamp is recorded so the next refresh can be shown to leave the album's
         // picture elements untouched.
         const std::uint64_t stamp = album->ChildStamp();
         f.Refresh(&albums, "ALBUM", "!Dir");
         // Equal lists of QPointer mean the very same tile widgets.
         EXPECT_EQ(Snapshot(f.Tiles(f.Rows()[0])), tiles);
         EXPECT_EQ(album->ChildStamp(), stamp) << "filling tiles leaves the album's pictures as they were";
         // A plain refresh (no forced rebuild) sees each change of the folder.
         f.Picture(QStringLiteral("album/p0.png"), Qt::red);
         f.Refresh(&albums, "ALBUM", "!Dir");
         EXPECT_EQ(titles(), (QStringList{"p0", "p1", "p2", "p3"}));
         ASSERT_TRUE(QFile::remove(f.tmp.path() + QStringLiteral("/album/p2.png")));
         f.Refresh(&albums, "ALBUM", "!Dir");
         EXPECT_EQ(titles(), (QStringList{"p0", "p1", "p3"}));
         // After the rename the picture sorts as p9, so it moves to the end.
         ASSERT_TRUE(QFile::rename(f.tmp.path() + QStringLiteral("/album/p1.png"), f.tmp.path() + QStringLiteral("/album/p9.png")));
         f.Refresh(&albums, "ALBUM", "!Dir");
         EXPECT_EQ(titles(), (QStringList{"p0", "p3", "p9"}));
         const auto after = Snapshot(f.Tiles(f.Rows()[0]));
         // A further refresh with the folder unchanged keeps every widget, even after removals.
         f.Refresh(&albums, "ALBUM", "!Dir");
         EXPECT_EQ(Snapshot(f.Tiles(f.Rows()[0])), after) << "pictures of removed files left in the album rebuild nothing";
     }},
    {"search: only matching tiles, a matching row shows all, a matched group gets its marker",
     [](Fixture &f) {
         // The results hold m2 itself, a foreign element, so matching is by the element rather
         // than a copy.
         f.search.searchResults = std::make_unique<TXMLElement>(QStringLiteral("RESULTS"));
         f.search.searchResults->AddForeignElement(f.list.Element(0)->Element(1));
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE", true, 0, smSearch);
         QList<QWidget *> tiles = f.Tiles(f.Rows()[0]);
         // In smSearch only the matching tile of group 0 shows, and group 1, with no match, is
         // hidden as a whole row.
         EXPECT_TRUE(tiles[0]->isHidden());
         EXPECT_FALSE(tiles[1]->isHidden());
         EXPECT_TRUE(f.Rows()[1]->isHidden());
         // smSearchRow shows every tile of a row that has a match.
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE", true, 0, smSearchRow);
         EXPECT_FALSE(f.Tiles(f.Rows()[0])[0]->isHidden());
         // Adding the second group element itself makes that row a match: it is shown and its
         // search marker is visible.
         f.search.searchResults->AddForeignElement(f.list.Element(1));
         f.Refresh(&f.list, "MOVIEGROUP", "MOVIE", true, 0, smSearch);
         EXPECT_FALSE(f.Rows()[1]->isHidden());
         EXPECT_FALSE(SubControl<QWidget>(f.Rows()[1]->InfoArea(), QStringLiteral("qsTSearchMarker"))->isHidden());
         // Clearing the results keeps them from outliving the list whose elements they point at.
         f.search.searchResults.reset();
     }},
};

} // namespace

// Each case runs on its own Fixture, and SCOPED_TRACE adds the case name to any failure inside it.
TEST(TileBuilder, Cases)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.run(f);
    }
}

TEST(TileBuilder, ThousandItemsRefreshedTwiceMakeNoWidgetTheSecondTime)
{
    // A bare bench with no thumbnails: the thousand items below have only short names.
    TTileBench f;
    TXMLElement list(QStringLiteral("MOVIEGROUPS"));
    // 10 groups of 100 give 1000 items.
    for (int g = 0; g < 10; ++g) {
        TXMLElement *group = list.NewElement(QStringLiteral("MOVIEGROUP"));
        group->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Group %1").arg(g));
        for (int k = 0; k < 100; ++k)
            group->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QString::number(k));
    }
    f.window->show();
    f.Refresh(&list, "MOVIEGROUP", "MOVIE");
    // FinishFill makes every tile at once, so the counts below cover all 1000 and not just the
    // tiles in view.
    f.builder->FinishFill();
    const QList<QWidget *> first = f.window->findChildren<QWidget *>();
    // Guarded pointers to every widget; any one freed by the second refresh would read back null.
    QList<QPointer<QWidget>> alive;
    for (QWidget *w : first)
        alive.append(w);
    const int tiles = TemplateClonesMade(f.look->bpDragTemplate);
    const int infos = TemplateClonesMade(f.look->pDragPanelInfo);
    const int rows = f.builder->RowsMade;
    EXPECT_EQ(tiles, 1000);
    f.Refresh(&list, "MOVIEGROUP", "MOVIE");
    EXPECT_EQ(TemplateClonesMade(f.look->bpDragTemplate), tiles);
    EXPECT_EQ(TemplateClonesMade(f.look->pDragPanelInfo), infos);
    EXPECT_EQ(f.builder->RowsMade, rows);
    // The same list of children, in the same order, after the second refresh.
    EXPECT_EQ(f.window->findChildren<QWidget *>(), first) << "no widget made or freed";
    for (const auto &w : alive)
        EXPECT_TRUE(w);
}

TEST(TileBuilder, ThumbnailsAreMadeForTheTilesPaintedOnly)
{
    TTileBench f;
    TXMLElement list(QStringLiteral("MOVIEGROUPS"));
    // Four groups of 50 items, each with its own picture file.
    const int items = 200;
    for (int g = 0; g < items / 50; ++g) {
        TXMLElement *group = list.NewElement(QStringLiteral("MOVIEGROUP"));
        group->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Group %1").arg(g));
        for (int k = 0; k < 50; ++k) {
            const QString name = QStringLiteral("p%1.png").arg(g * 50 + k);
            // The hue (g*50+k) % 360 gives each picture its own colour, for example item 120 at
            // hue 120.
            f.Picture(name, QColor::fromHsv((g * 50 + k) % 360, 255, 255));
            TXMLElement *movie = group->NewElement(QStringLiteral("MOVIE"));
            movie->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QString::number(k));
            movie->SetAttribute(QStringLiteral("THUMBNAIL"), name);
        }
    }
    f.window->show();
    f.Refresh(&list, "MOVIEGROUP", "MOVIE");
    f.builder->FinishFill();
    const auto picture = [](QWidget *tile) { return SubControl<TTilePicture>(tile, QStringLiteral("iDrop")); };
    // Read without Image(), which would ask for it.
    const auto arrived = [&](TTilePicture *p) {
        // Reads the picture's graphic directly. Anything that is neither null nor the cache's
        // loading image has arrived.
        const QImage &g = p->Picture().Graphic();
        return !g.isNull() && g != f.cache->LoadingImage();
    };
    TTilePicture *first = picture(f.Tiles(f.Rows().first()).first());
    TTilePicture *last = picture(f.Tiles(f.Rows().last()).last());
    ASSERT_TRUE(first && last);
    // Waits for the first tile's thumbnail and an empty queue, so every request made by painting
    // has been served.
    ASSERT_TRUE(WaitUntil([&] { return arrived(first) && f.cache->PendingActions() == 0; }));
    EXPECT_GT(f.cache->ItemCount(), 0);
    // Fewer cache items than pictures shows that the tiles out of view asked for nothing.
    EXPECT_LT(f.cache->ItemCount(), items) << "the tiles out of view ask for nothing";
    EXPECT_FALSE(arrived(last));
    // The last tile is flagged as requested, yet nothing has loaded for it: its request waits
    // until it is painted.
    EXPECT_TRUE(last->Requested()) << "its request waits";
    // Scrolling the last tile into view gets it painted, and that painting is what asks for its
    // thumbnail.
    f.pane->ensureWidgetVisible(last);
    EXPECT_TRUE(WaitUntil([&] { return arrived(last); })) << "scrolled into view, it is painted and asks";
}

TEST(TileBuilder, ClonedTilesKeepTheLookOfTheirTemplateParts)
{
    TTileBench f;
    TXMLElement list;
    list.XMLFromString(QString::fromLatin1(kGroups));
    // The window is never shown; the checks here read the properties the clones carry over from
    // the template parts.
    f.Refresh(&list, "MOVIEGROUP", "MOVIE");
    QWidget *tile = f.Tiles(f.Rows()[0])[0];
    EXPECT_EQ(Shape(tile, "bsSearchMarker")->Shape(), qstNETriangle);
    EXPECT_EQ(ControlTag(Shape(tile, "sDecoration")), 1);
    auto *title = SubControl<TQuilLabel>(tile, QStringLiteral("lDropTitle"));
    EXPECT_EQ(title->font().pointSize(), 9);
    EXPECT_TRUE(title->wordWrap());
    // A tile's size is the one the look computes for the drag template at its last thumbnail size.
    EXPECT_EQ(tile->size(), f.look->GetThumbnailXY(f.look->bpDragTemplate, f.look->lastThumbnailSize));
}

// A name that stored data cannot hold as it is names another file there, or none: a "\" is a
// folder separator in stored names, a line break does not keep, and bytes that are no UTF-8 have no
// name in the program. Such a picture is left out of its album, and the log names it once.
TEST(TileBuilder, AnAlbumLeavesOutPicturesWhoseNamesStoredDataCannotHold)
{
    Fixture f;
    testsupport::EnvScope env;
    // The public folder, like the parameter and log paths below, lies inside the temporary folder.
    env.Set("PLENDO_PUBLIC_DIR", f.tmp.path() + QStringLiteral("/public"));
    // The --Logging flag turns the log on; LoggingOn confirms it before any picture is written.
    InitParamListFrom({QStringLiteral("Plendo"), QStringLiteral("--Logging")}, f.tmp.path() + QStringLiteral("/Plendo"),
                      f.tmp.path());
    StartLog();
    ASSERT_TRUE(LoggingOn());
    f.Picture(QStringLiteral("album/good.png"), Qt::yellow);
    // A decoy file sits where a "\" read as a folder separator would lead. The backslash-named
    // picture must still be left out, not shown as this file.
    f.Picture(QStringLiteral("album/sub/TeethTop.png"), Qt::red); // what "sub\TeethTop.png" would open
    f.Picture(QStringLiteral("album/sub\\TeethTop.png"), Qt::cyan);
    f.Picture(QStringLiteral("album/new\nline.png"), Qt::cyan);
    // The file is made through a byte path. A QString could not name a file whose name is not
    // UTF-8.
    const QByteArray latin1 = QFile::encodeName(f.tmp.path()) + "/album/Caf\xe9 latin1.png";
    // O_EXCL makes creation fail if the file exists; an empty file is enough to appear in the
    // folder listing.
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    TXMLElement albums;
    albums.XMLFromString(QStringLiteral("<ALBUMS><ALBUM SEQ=\"1\" FOLDER=\"album\"/></ALBUMS>"));
    // A plain refresh and then a forced one both walk the folder. The log must still name each
    // left-out picture only once.
    f.Refresh(&albums, "ALBUM", "!Dir");
    f.Refresh(&albums, "ALBUM", "!Dir", true, 0, smNoSearch, true);
    QStringList titles;
    for (QWidget *t : f.Tiles(f.Rows()[0]))
        titles << Title(t)->text();
    EXPECT_EQ(titles, QStringList{"good"});
    ASSERT_EQ(albums.Element(0)->ElementCount(), 1);
    // Stored FILENAME values separate folders with "\".
    EXPECT_TRUE(albums.Element(0)->Element(0)->GetAttribute(QStringLiteral("FILENAME")).endsWith(QStringLiteral("\\good.png")));
    // The log is read while still open, before StopLog.
    const QString log = QString::fromUtf8(testsupport::readFile(LogFileName()));
    StopLog();
    ::unlink(latin1.constData()); // out of Qt's reach, which would leave the folder behind
    // Empty arguments reset the parameters, so tests run later do not inherit logging or these
    // paths.
    InitParamListFrom({}, f.tmp.path() + QStringLiteral("/Plendo"), f.tmp.path());
    for (const QString &named : {QStringLiteral("\"sub\\TeethTop.png\" (a \"\\\" in a stored name separates folders)"),
                                 QStringLiteral("\"new\\x0Aline.png\" (a line break"),
                                 QStringLiteral("\"Caf\\xE9 latin1.png\" (the name is no UTF-8 text)")})
        EXPECT_EQ(log.count(QStringLiteral("Picture left out of the album ") + f.tmp.path() + QStringLiteral("/album: ") + named), 1)
            << named.toStdString() << "\n" << log.toStdString();
}
