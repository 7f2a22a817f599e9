// The album rules without widgets: folders by whole components and exact case, the deciding
// album, the next album number, the title shortening (it ends for every width), and the masking
// of the current session's entries by the session record's own steps.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include "AlbumRules.h"
#include "SessionRecord.h"
#include "XML.h"

namespace {

// Appends an ALBUM element for folder to the list and returns it. Hidden=Y is set only when asked,
// as the hide command's mark would leave it.
TXMLElement *Album(TXMLElement *albumsList, const QString &folder, bool hidden = false)
{
    TXMLElement *a = albumsList->NewElement(QStringLiteral("ALBUM"));
    a->SetAttribute(QStringLiteral("FOLDER"), folder);
    if (hidden)
        a->SetAttribute(QStringLiteral("Hidden"), QStringLiteral("Y"));
    return a;
}

// Builds a session record's picture entry with an empty Name and a fixed TIMESTAMP. DISPLAYNAME is
// the text after the last '/', so "/h/Pics/a.jpg" gives "a.jpg".
TXMLElement *Entry(TXMLElement *record, const QString &file)
{
    TXMLElement *e = record->NewElement(QStringLiteral("Image"));
    e->SetAttribute(QStringLiteral("Name"), QString());
    e->SetAttribute(QStringLiteral("FILENAME"), file);
    e->SetAttribute(QStringLiteral("DISPLAYNAME"), file.section(u'/', -1));
    e->SetAttribute(QStringLiteral("TIMESTAMP"), QStringLiteral("123"));
    return e;
}

} // namespace

TEST(AlbumRules, FoldersCompareByWholeComponentsAndExactCase)
{
    // "/h/Pictures" and "/h/Pics2" share the prefix "/h/Pics" but not the whole component, so they
    // are outside it. A trailing separator on the folder is ignored, a folder counts as within
    // itself, backslashes separate like slashes, case must match, and an empty folder holds
    // nothing.
    struct Case {
        const char *path, *folder;
        bool within;
    } cases[] = {
        {"/h/Pics/a.jpg", "/h/Pics", true},      {"/h/Pics/Old/a.jpg", "/h/Pics", true},
        {"/h/Pictures/a.jpg", "/h/Pics", false}, {"/h/Pics", "/h/Pics/", true},
        {"/h/pics/a.jpg", "/h/Pics", false},     {"\\h\\Pics\\a.jpg", "/h/Pics", true},
        {"/h/Pic", "/h/Pics", false},            {"/h/Pics/a.jpg", "", false},
        {"/h/Pics2/a.jpg", "/h/Pics", false},    {"/h/Pics 2024/a.jpg", "/h/Pics", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(albums::PathWithin(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.within)
            << c.path << " in " << c.folder;
    // FolderOf cuts at the last separator of either kind, leaving no trailing separator.
    EXPECT_EQ(albums::FolderOf(QStringLiteral("/h/Pics/a.jpg")), QStringLiteral("/h/Pics"));
    EXPECT_EQ(albums::FolderOf(QStringLiteral("C:\\Pics\\a.jpg")), QStringLiteral("C:\\Pics"));
    EXPECT_TRUE(albums::SameFolder(QStringLiteral("/h/Pics/"), QStringLiteral("/h/Pics")));
    EXPECT_FALSE(albums::SameFolder(QStringLiteral("/h/Pics/Old"), QStringLiteral("/h/Pics")));
}

TEST(AlbumRules, TheLongestHoldingFolderDecides)
{
    TXMLElement list(QStringLiteral("ALBUMS"));
    TXMLElement *pics = Album(&list, QStringLiteral("/h/Pics"), true);
    TXMLElement *old = Album(&list, QStringLiteral("/h/Pics/Old"));
    Album(&list, QStringLiteral("/h/Pictures"));
    // The identity expansion makes each stored folder compare exactly as written.
    const albums::TExpand same = [](const QString &s) { return s; };
    EXPECT_EQ(albums::DecidingAlbum(&list, QStringLiteral("/h/Pics/Old/a.jpg"), same), old);
    EXPECT_EQ(albums::DecidingAlbum(&list, QStringLiteral("/h/Pics/a.jpg"), same), pics);
    // "/h/Pics/Older" is not below "/h/Pics/Old", so the shorter "/h/Pics" decides. Its Hidden
    // mark does not stop it from deciding.
    EXPECT_EQ(albums::DecidingAlbum(&list, QStringLiteral("/h/Pics/Older/a.jpg"), same), pics);
    EXPECT_EQ(albums::DecidingAlbum(&list, QStringLiteral("/h/Other/a.jpg"), same), nullptr);
    // The stored folder is expanded before it is compared.
    TXMLElement templated(QStringLiteral("ALBUMS"));
    // The stored folder is "%HOME%/Pics". It matches "/h/Pics/a.jpg" only after the expansion
    // below replaces %HOME% with "/h".
    TXMLElement *home = Album(&templated, QStringLiteral("%HOME%/Pics"));
    EXPECT_EQ(albums::DecidingAlbum(&templated, QStringLiteral("/h/Pics/a.jpg"),
                                    [](const QString &s) { return QString(s).replace(QStringLiteral("%HOME%"), QStringLiteral("/h")); }),
              home);
}

TEST(AlbumRules, ANewAlbumNumberFollowsTheLargest)
{
    TXMLElement list(QStringLiteral("ALBUMS"));
    EXPECT_EQ(albums::NextAlbumSeq(&list), 1);
    // The SEQ values are 1, 4 and "x". The value that is not a number is skipped, so the largest
    // is 4 and the next is 5.
    for (const char *seq : {"1", "4", "x"})
        Album(&list, QStringLiteral("/f"))->SetAttribute(QStringLiteral("SEQ"), QString::fromLatin1(seq));
    EXPECT_EQ(albums::NextAlbumSeq(&list), 5);
    TXMLElement odd(QStringLiteral("ALBUMS"));
    Album(&odd, QStringLiteral("/f"))->SetAttribute(QStringLiteral("SEQ"), QStringLiteral("x"));
    // A list whose only SEQ is not a number gives the same result as an empty list.
    EXPECT_EQ(albums::NextAlbumSeq(&odd), 1);
}

TEST(AlbumRules, TheHiddenMarkLeadsTheAttributes)
{
    TXMLElement e(QStringLiteral("ALBUM"));
    e.SetAttribute(QStringLiteral("FOLDER"), QStringLiteral("/f"));
    albums::SetHiddenMark(&e, true);
    // Attributes() lists name=value strings in order, and the mark "HC=Y" comes first.
    EXPECT_EQ(e.Attributes().first(), QStringLiteral("HC=Y"));
    EXPECT_EQ(e.GetAttribute(QStringLiteral("Hidden")), QStringLiteral("Y"));
    albums::SetHiddenMark(&e, false);
    // Showing removes Hidden but keeps "HC=Y", exactly once.
    EXPECT_EQ(e.Attributes().count(QStringLiteral("HC=Y")), 1);
    EXPECT_FALSE(e.hasAttribute(QStringLiteral("Hidden")));
}

TEST(AlbumRules, ShortenTextForEndsForEveryWidth)
{
    // Ten pixels a character: the result is known exactly.
    const auto tens = [](const QString &s) { return int(s.size()) * 10; };
    const QString name = QStringLiteral("Holiday pictures 2024");
    const QString ellipsis = QString(QChar(0x2026));
    struct Case {
        int width;
        QString expected;
    } cases[] = {
        {210, name},                                  // fits exactly
        {500, name},                                  // fits
        {100, QStringLiteral("Holiday p") + ellipsis}, // exactly as wide
        {95, QStringLiteral("Holiday ") + ellipsis},   // the longest prefix with "…" within 95
        {10, ellipsis},                               // "…" alone
        {9, ellipsis},                                // narrower than "…"
        {0, ellipsis},                                // before the first layout
    };
    // At 95, "Holiday " plus "…" is 9 characters, or 90, while "Holiday p" plus "…" would be 100.
    // When the width is below 10, the result is still "…", even though it does not fit.
    for (const Case &c : cases)
        EXPECT_EQ(albums::ShortenTextFor(name, name, c.width, tens), c.expected) << c.width;

    // With a real font: the result fits, and one more character would not.
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    const QFontMetrics metrics(font);
    const auto measure = [&metrics](const QString &s) { return metrics.horizontalAdvance(s); };
    const QString longName = QStringLiteral("A very long album name from the summer holidays");
    for (int width : {40, 80, 120, 200}) {
        const QString shortened = albums::ShortenTextFor(longName, longName, width, measure);
        ASSERT_TRUE(shortened.endsWith(ellipsis)) << width;
        const QString prefix = shortened.chopped(1);
        EXPECT_TRUE(longName.startsWith(prefix)) << width;
        // When "…" alone is wider than the width, the result is just "…" and cannot fit, so the
        // two width checks are skipped.
        if (measure(ellipsis) <= width) {
            EXPECT_LE(measure(shortened), width) << width;
            // Taking one more character of the name would overflow, which proves the prefix is the
            // longest that fits.
            EXPECT_GT(measure(longName.left(prefix.size() + 1) + ellipsis), width) << width;
        }
    }
}

namespace {

// Three albums, where /h/Pics2 shares the text prefix of /h/Pics but is not below it. The record
// has one entry before the SESSIONMARKER (an earlier session) and, after it, four picture entries
// plus a MOVIE.
class SessionMasking : public ::testing::Test {
protected:
    void SetUp() override
    {
        albumsList = std::make_unique<TXMLElement>(QStringLiteral("ALBUMS"));
        pics = Album(albumsList.get(), QStringLiteral("/h/Pics"));
        old = Album(albumsList.get(), QStringLiteral("/h/Pics/Old"));
        pictures = Album(albumsList.get(), QStringLiteral("/h/Pics2"));
        record = std::make_unique<TXMLElement>(QStringLiteral("RECORDING"));
        earlier = Entry(record.get(), QStringLiteral("/h/Pics/before.jpg"));
        record->NewElement(QStringLiteral("SESSIONMARKER"));
        inPics = Entry(record.get(), QStringLiteral("/h/Pics/a.jpg"));
        inOld = Entry(record.get(), QStringLiteral("/h/Pics/Old/b.jpg"));
        inPictures = Entry(record.get(), QStringLiteral("/h/Pics2/c.jpg"));
        // A file name containing a newline must be read back unchanged, both while masked and
        // after unmasking.
        withBreak = Entry(record.get(), QStringLiteral("/h/Pics/two\nlines.jpg"));
        movie = record->NewElement(QStringLiteral("MOVIE"));
        movie->SetAttribute(QStringLiteral("Name"), QStringLiteral("m1"));
    }
    // Hides or shows the albums of folder (all when empty), then the entries, as the form does.
    int Hide(bool hide, const QString &folder)
    {
        // An empty folder marks every album. Otherwise only albums whose FOLDER equals folder
        // exactly are marked, not their subfolders.
        for (TXMLElement *a : albumsList->Elements())
            if (folder.isEmpty() || a->GetAttribute(QStringLiteral("FOLDER")) == folder)
                albums::SetHiddenMark(a, hide);
        // An entry stays masked while the album deciding its file is still hidden.
        const auto stillHidden = [this](const QString &file) {
            const TXMLElement *a = albums::DecidingAlbum(albumsList.get(), file, {});
            return a && a->GetAttribute(QStringLiteral("Hidden")) == QStringLiteral("Y");
        };
        // The result is the number of entries that changed. Entries already in the wanted state
        // are not counted.
        return albums::MarkSessionEntries(record.get(), hide, folder, stillHidden, &TSessionRecord::MaskHiddenSessionEntry,
                                          &TSessionRecord::UnmaskSessionEntry);
    }
    static bool Masked(const TXMLElement *e) { return albums::SessionEntryMasked(e); }

    std::unique_ptr<TXMLElement> albumsList, record;
    TXMLElement *pics = nullptr, *old = nullptr, *pictures = nullptr;
    TXMLElement *earlier = nullptr, *inPics = nullptr, *inOld = nullptr, *inPictures = nullptr, *withBreak = nullptr,
                *movie = nullptr;
};

} // namespace

TEST_F(SessionMasking, HideAllThenShowAllRestoresEveryEntryExactly)
{
    const QString before = record->AsString();
    const QString earlierBefore = earlier->AsString();
    // The four are inPics, inOld, inPictures and withBreak. The earlier session's entry and the
    // MOVIE are not counted.
    EXPECT_EQ(Hide(true, QString()), 4);
    for (const TXMLElement *e : {inPics, inOld, inPictures, withBreak})
        EXPECT_TRUE(Masked(e));
    EXPECT_EQ(albums::SessionEntryFile(withBreak), QStringLiteral("/h/Pics/two\nlines.jpg"));
    EXPECT_EQ(earlier->AsString(), earlierBefore) << "an earlier session is left alone";
    // Entries that are already masked are not masked again, so a second hide changes none.
    EXPECT_EQ(Hide(true, QString()), 0) << "hiding twice masks once";
    EXPECT_EQ(Hide(false, QString()), 4);
    // Hiding and then showing everything leaves the record's text exactly as it was.
    EXPECT_EQ(record->AsString(), before);
}

TEST_F(SessionMasking, AFolderMasksItsOwnEntriesNotThoseOfALongerName)
{
    const QString picturesBefore = inPictures->AsString();
    // inPics, inOld and withBreak are below /h/Pics; inPictures is under /h/Pics2 and is left
    // alone.
    EXPECT_EQ(Hide(true, QStringLiteral("/h/Pics")), 3);
    EXPECT_TRUE(Masked(inPics) && Masked(inOld) && Masked(withBreak));
    EXPECT_EQ(inPictures->AsString(), picturesBefore) << "/h/Pics2 is not below /h/Pics";
    EXPECT_EQ(Hide(false, QStringLiteral("/h/Pics")), 3);
    EXPECT_FALSE(Masked(inPics) || Masked(inOld) || Masked(withBreak));

    // Hiding /h/Pics2 leaves /h/Pics alone.
    const QString picsBefore = inPics->AsString();
    EXPECT_EQ(Hide(true, QStringLiteral("/h/Pics2")), 1);
    EXPECT_EQ(inPics->AsString(), picsBefore);
}

TEST_F(SessionMasking, ShowingAFolderKeepsTheEntriesOfAHiddenSubfolderMasked)
{
    Hide(true, QStringLiteral("/h/Pics/Old"));
    ASSERT_TRUE(Masked(inOld));
    ASSERT_FALSE(Masked(inPics));
    Hide(true, QStringLiteral("/h/Pics"));
    ASSERT_TRUE(Masked(inPics));
    // /h/Pics/Old is still hidden: its entry stays masked, in the log and the report.
    EXPECT_EQ(Hide(false, QStringLiteral("/h/Pics")), 2);
    EXPECT_FALSE(Masked(inPics));
    EXPECT_TRUE(Masked(inOld));
    EXPECT_EQ(Hide(false, QStringLiteral("/h/Pics/Old")), 1);
    EXPECT_FALSE(Masked(inOld));
    // Unmasking restores the original FILENAME.
    EXPECT_EQ(inOld->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("/h/Pics/Old/b.jpg"));
}
