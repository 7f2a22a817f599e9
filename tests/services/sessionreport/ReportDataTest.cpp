// The report data: markers, the session date, the heading and rows trees, the file name and the
// address check.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include "ReportEngine.h"
#include "ReportFixture.h"
#include "ReportMail.h"
#include "SessionReportData.h"

namespace {

// 2024-03-05 14:07:09 local: day 738950 (0001-01-01 is day 1) and the milliseconds of the day.
const char kStamp[] = "63845330829000";

QStringList Names(const TXMLElement *rows)
{
    QStringList names;
    for (const TXMLElement *row : rows->Element(1)->Elements())
        names << row->GetAttribute(QStringLiteral("ITEMNAME"));
    return names;
}

TXMLElement *HeadingRow(const TfSessionReport &w)
{
    return w.Trees().heading->Element(1)->Element(0);
}

QStringList AttributeNames(const TXMLElement *e)
{
    QStringList names;
    for (const QString &entry : e->Attributes())
        names << entry.section(u'=', 0, 0);
    return names;
}

// The columns of the one picture "pdfimages -list" finds in a PDF (page num type width height
// ...); empty, with the listing in what, when there is not exactly one.
QStringList OnlyPdfImage(const QString &pdf, QString *what)
{
    QString images;
    if (testsupport::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &images) != 0)
        return {};
    *what = images;
    const QStringList lines = images.split(u'\n', Qt::SkipEmptyParts);
    return lines.size() - 2 == 1 ? lines.last().simplified().split(u' ') : QStringList();
}

// The pixels of one colour on the report's first page as the preview and the printer paint it.
int PaintedPixels(TfSessionReport &w, QRgb colour, double dpi = 50)
{
    const QSizeF mm = w.Report().PreparedPageSize(0);
    QImage page(int(mm.width() / 25.4 * dpi), int(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    w.Report().PaintPage(painter, 0, dpi);
    painter.end();
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            n += page.pixel(x, y) == colour;
    return n;
}

} // namespace

TEST(ReportData, NoMarkerReportsEveryEntry)
{
    ReportFixture f(QStringLiteral("<MOVIE DISPLAYNAME=\"Brushing\"/><IMAGE FILENAME=\"C:\\pics\\Molar.view.jpg\"/>"
                                   "<MOVIE DISPLAYNAME=\"Out\" EXCLUDEFROMREPORT=\"N\"/><FOLDER DISPLAYNAME=\"Other\"/>"));
    TfSessionReport &w = f.Shown();
    EXPECT_EQ(w.lTitle->text(), QStringLiteral("No session recorded"));
    EXPECT_TRUE(w.lTimeStamp->text().isEmpty());
    EXPECT_EQ(w.PlendoReportFilename(), QStringLiteral("No session recorded Plendo Session Report.pdf"));
    ASSERT_TRUE(w.GenerateReport(f.File(QStringLiteral("a.pdf")), false));
    // Any EXCLUDEFROMREPORT value leaves an entry out; the file name without its extension stands in.
    EXPECT_EQ(Names(w.Trees().rows.get()), (QStringList{QStringLiteral("Brushing"), QStringLiteral("Molar.view"), QStringLiteral("Other")}));
    QStringList types;
    for (const TXMLElement *row : w.Trees().rows->Element(1)->Elements())
        types << row->GetAttribute(QStringLiteral("ITEMTYPE"));
    EXPECT_EQ(types, (QStringList{QStringLiteral("Animation"), QStringLiteral("Picture"), QString()}));
    // No markers: the configured headings stay, their texts are absent.
    const TXMLElement *heading = HeadingRow(w);
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("CFG_INTRODUCTION")), QStringLiteral("Introduction"));
    EXPECT_FALSE(heading->hasAttribute(QStringLiteral("INTRODUCTION")));
    EXPECT_FALSE(heading->hasAttribute(QStringLiteral("SESSIONNAME")));
}

// Any EXCLUDEFROMREPORT value on a marker leaves its text out, and with it the heading, as on entries.
TEST(ReportData, AMarkerExcludedWithNLosesItsTextAndHeading)
{
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"T\" NOTES=\"Hello\" EXCLUDEFROMREPORT=\"N\"/>"
                                   "<MOVIE DISPLAYNAME=\"A\"/><SESSIONMARKER MARKTYPE=\"END\" NOTES=\"Bye\"/>"));
    TfSessionReport &w = f.Shown();
    ASSERT_TRUE(w.GenerateReport(f.File(QStringLiteral("a.pdf")), false));
    EXPECT_EQ(Names(w.Trees().rows.get()), QStringList{QStringLiteral("A")});
    const TXMLElement *heading = HeadingRow(w);
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("SESSIONNAME")), QStringLiteral("T"));
    EXPECT_FALSE(heading->hasAttribute(QStringLiteral("INTRODUCTION")));
    EXPECT_FALSE(heading->hasAttribute(QStringLiteral("CFG_INTRODUCTION")));
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("CONCLUSION")), QStringLiteral("Bye"));
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("CFG_CONCLUSION")), QStringLiteral("Conclusion"));
}

TEST(ReportData, LastStartWinsAndRangeEndsAtTheEndMarker)
{
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"First\" TIMESTAMP=\"1\"/><MOVIE DISPLAYNAME=\"A\"/>"
                                   "<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Second\" TIMESTAMP=\"") +
                    QString::fromLatin1(kStamp) +
                    QStringLiteral("\" NOTES=\"Hello\"/><movie DISPLAYNAME=\"B\"/><Image DISPLAYNAME=\"C\"/>"
                                   "<SESSIONMARKER MARKTYPE=\"END\" NOTES=\"Bye\" EXCLUDEFROMREPORT=\"Y\"/><MOVIE DISPLAYNAME=\"After\"/>"));
    TfSessionReport &w = f.Shown();
    EXPECT_EQ(w.lTitle->text(), QStringLiteral("Second"));
    EXPECT_EQ(w.lTimeStamp->text(), QStringLiteral("2024-03-05 14:07:09"));
    ASSERT_TRUE(w.GenerateReport(f.File(QStringLiteral("a.pdf")), false));
    EXPECT_EQ(Names(w.Trees().rows.get()), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    const TXMLElement *row = w.Trees().rows->Element(1)->Element(0);
    EXPECT_EQ(row->GetAttribute(QStringLiteral("ITEMTYPE")), QStringLiteral("Animation")); // "movie" in any case
    const TXMLElement *heading = HeadingRow(w);
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("SESSIONNAME")), QStringLiteral("Second"));
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("INTRODUCTION")), QStringLiteral("Hello"));
    EXPECT_EQ(heading->GetAttribute(QStringLiteral("CFG_INTRODUCTION")), QStringLiteral("Introduction"));
    // The end marker is excluded: neither its text nor its heading.
    EXPECT_FALSE(heading->hasAttribute(QStringLiteral("CONCLUSION")));
    EXPECT_FALSE(heading->hasAttribute(QStringLiteral("CFG_CONCLUSION")));
    EXPECT_EQ(w.PlendoReportFilename(), QStringLiteral("Second Plendo Session Report.pdf"));
}

TEST(ReportData, SessionDateFollowsTheConfiguration)
{
    auto start = ElementFromText(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TIMESTAMP=\"") + QString::fromLatin1(kStamp) +
                                 QStringLiteral("\"/>"));
    struct Case {
        const char *date, *time, *expected;
    } const cases[] = {
        {"", "", "2024-03-05 14:07:09"},
        {"Y", "N", "2024-03-05"},
        {"N", "Y", " 14:07:09"},
        {"N", "N", ""},
    };
    for (const Case &k : cases) {
        TXMLElement config(QStringLiteral("SESSIONCONFIG"));
        config.SetAttribute(QStringLiteral("CFG_INCLUDEDATE"), QString::fromLatin1(k.date));
        config.SetAttribute(QStringLiteral("CFG_INCLUDETIME"), QString::fromLatin1(k.time));
        EXPECT_EQ(SessionDateText(start.get(), &config, QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:nn:ss")),
                  QString::fromLatin1(k.expected))
            << k.date << k.time;
    }
    for (const char *stamp : {"0", "soon", ""}) {
        start->SetAttribute(QStringLiteral("TIMESTAMP"), QString::fromLatin1(stamp));
        EXPECT_TRUE(SessionDateText(start.get(), nullptr, QStringLiteral("yyyy"), QStringLiteral("hh")).isEmpty()) << stamp;
    }
}

TEST(ReportData, HeadingTreeInOrder)
{
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"T\" EXCLUDEFROMREPORT=\"Y\" NOTES=\"Not shown\"/>"
                                   "<MOVIE DISPLAYNAME=\"A\" NOTES=\"note\"/>"));
    f.config->SetAttribute(QStringLiteral("CFG_TITLE"), QStringLiteral("Mine"));
    f.config->SetAttribute(QStringLiteral("CFG_LOGOTYPE"), QStringLiteral("2"));
    TfSessionReport &w = f.Shown();
    ASSERT_TRUE(w.GenerateReport(f.File(QStringLiteral("a.pdf")), false));
    QStringList fields;
    for (const TXMLElement *field : w.Trees().heading->Element(0)->Elements())
        fields << field->Attributes().join(u' ');
    EXPECT_EQ(fields.first(), QStringLiteral("NAME=SESSIONNAME TYPE=WideString SIZE=80"));
    EXPECT_EQ(fields.at(13), QStringLiteral("NAME=CFG_LOGO TYPE=BLOB"));
    EXPECT_EQ(fields.size(), 16);
    const TXMLElement *row = HeadingRow(w);
    // The start marker is excluded: no introduction and no heading for it.
    EXPECT_EQ(AttributeNames(row),
              (QStringList{QStringLiteral("SESSIONNAME"), QStringLiteral("CFG_TITLE"), QStringLiteral("CFG_LOGOTYPE"),
                           QStringLiteral("CFG_INCLUDEDATE"), QStringLiteral("CFG_INCLUDETIME"), QStringLiteral("CFG_ITEMSHOWN"),
                           QStringLiteral("CFG_DESCRIPTION"), QStringLiteral("CFG_HEADERCOLOR"), QStringLiteral("CFG_HEADERTEXTCOLOR"),
                           QStringLiteral("CFG_ANIMATION"), QStringLiteral("CFG_PICTURE"), QStringLiteral("CFG_CONCLUSION"),
                           QStringLiteral("CFG_LOGOFILE"), QStringLiteral("CONTACT")}));
    EXPECT_EQ(row->GetAttribute(QStringLiteral("CFG_LOGOFILE")), f.tmp.path() + QStringLiteral("/Plendo.png"));
    const TXMLElement *item = w.Trees().rows->Element(1)->Element(0);
    EXPECT_EQ(AttributeNames(item), (QStringList{QStringLiteral("ITEMTYPE"), QStringLiteral("ITEMNAME"), QStringLiteral("NOTES")}));
    ASSERT_EQ(item->ElementCount(), 1);
    EXPECT_EQ(item->Element(0)->Name(), QStringLiteral("IMAGE"));
    EXPECT_TRUE(item->Element(0)->Value().isEmpty());
}

TEST(ReportData, LogoTypes)
{
    struct Case {
        const char *type, *file;
        const char *expected; // "" none; "@" base folder + the rest
    } const cases[] = {
        {"2", "!", "@Plendo.png"}, {"1", "x.png", ""},          {"many", "x.png", ""},
        {"0", "!", "!"},           {"0", "%BASEDIR%me.png", "@me.png"}, {"3", "/a/b.png", "/a/b.png"},
    };
    for (const Case &k : cases) {
        ReportFixture f(QStringLiteral("<MOVIE DISPLAYNAME=\"A\"/>"));
        f.config->SetAttribute(QStringLiteral("CFG_LOGOTYPE"), QString::fromLatin1(k.type));
        f.config->SetAttribute(QStringLiteral("CFG_LOGOFILE"), QString::fromLatin1(k.file));
        TfSessionReport &w = f.Shown();
        ASSERT_TRUE(w.GenerateReport(f.File(QStringLiteral("a.pdf")), false));
        QString expected = QString::fromLatin1(k.expected);
        if (expected.startsWith(u'@'))
            expected = f.tmp.path() + u'/' + expected.mid(1);
        EXPECT_EQ(HeadingRow(w)->GetAttribute(QStringLiteral("CFG_LOGOFILE")), expected) << k.type << k.file;
    }
}

// Each picture is kept as its file's bytes beside the rows tree, not as text in it, and still
// reaches the PDF and the painted page; a damaged or missing file gives an item without a picture.
TEST(ReportData, PicturesKeptBesideTheTreeReachThePages)
{
    ReportFixture f(QStringLiteral("<IMAGE DISPLAYNAME=\"P\"/><IMAGE DISPLAYNAME=\"Q\" PICTURE=\"/no/such.png\"/>"
                                   "<IMAGE DISPLAYNAME=\"R\"/>"));
    const QByteArray png = testsupport::pngBytes(Qt::red, 300, 200);
    const QString file = f.File(QStringLiteral("p.png"));
    const QString damaged = f.File(QStringLiteral("d.png"));
    ASSERT_TRUE(testsupport::writeFile(file, png));
    ASSERT_TRUE(testsupport::writeFile(damaged, png.left(png.size() / 2)));
    f.session->Element(0)->SetAttribute(QStringLiteral("PICTURE"), file);
    f.session->Element(2)->SetAttribute(QStringLiteral("PICTURE"), damaged);
    TfSessionReport &w = f.Shown();
    const QString pdf = f.File(QStringLiteral("a.pdf"));
    ASSERT_TRUE(w.GenerateReport(pdf, false));

    const TXMLElement *rows = w.Trees().rows->Element(1);
    ASSERT_EQ(rows->ElementCount(), 3);
    for (const TXMLElement *row : rows->Elements()) {
        ASSERT_EQ(row->ElementCount(), 1);
        EXPECT_TRUE(row->Element(0)->Value().isEmpty()) << "no picture as text in the tree";
    }
    ASSERT_TRUE(w.Trees().rowBlobs);
    EXPECT_EQ(w.Trees().rowBlobs->Get(rows->Element(0), QStringLiteral("IMAGE")), png);
    EXPECT_TRUE(w.Trees().rowBlobs->Get(rows->Element(1), QStringLiteral("IMAGE")).isEmpty());

    QString images;
    const QStringList columns = OnlyPdfImage(pdf, &images);
    // page num type width height: the picture, stored no larger than it is.
    ASSERT_GT(columns.size(), 4) << images.toStdString();
    EXPECT_EQ(columns.at(3), QStringLiteral("300"));
    EXPECT_EQ(columns.at(4), QStringLiteral("200"));

    // The page as the preview and the printer paint it: 62 mm wide at 50 dpi, about 122 by 81 pixels.
    EXPECT_GT(PaintedPixels(w, qRgb(255, 0, 0)), 100 * 60);
}

// A picture inside a note is kept at its printed size (200 dots an inch), as item pictures are: a
// note's photograph neither fills the memory nor goes into the PDF at its full size.
TEST(ReportData, NotePicturesKeptAtTheirPrintedSize)
{
    ReportFixture f(QStringLiteral("<IMAGE DISPLAYNAME=\"P\"/>"));
    const QByteArray png = testsupport::pngBytes(Qt::green, 1600, 1200);
    // One inch wide in the note.
    f.session->Element(0)->SetAttribute(
        QStringLiteral("NOTES"),
        QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Before the picture "
                       "{\\pict\\pngblip\\picw1600\\pich1200\\picwgoal1440\\pichgoal1080 %1} and after it.\\par}")
            .arg(QString::fromLatin1(png.toHex())));
    TfSessionReport &w = f.Shown();
    const QString pdf = f.File(QStringLiteral("n.pdf"));
    ASSERT_TRUE(w.GenerateReport(pdf, false));

    QString images;
    const QStringList columns = OnlyPdfImage(pdf, &images);
    ASSERT_GT(columns.size(), 4) << images.toStdString();
    // 200 pixels at the usual 96 dots an inch of text documents; never the picture's 1600.
    EXPECT_GE(columns.at(3).toInt(), 150) << images.toStdString();
    EXPECT_LE(columns.at(3).toInt(), 300) << images.toStdString();
    EXPECT_EQ(columns.at(3).toInt() * 3, columns.at(4).toInt() * 4) << images.toStdString();
    const QString text = PdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(QLatin1String("Before the picture"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("and after it."))) << text.toStdString();

    // Painted where the note puts it, about an inch wide (at 50 dpi).
    const int green = PaintedPixels(w, qRgb(0, 255, 0));
    EXPECT_GT(green, 40 * 30);
    EXPECT_LT(green, 60 * 45);
}

namespace {

// The bounds of one colour's pixels on a prepared page painted at dpi; empty when there are none.
QRect PaintedBounds(TfSessionReport &w, int index, QRgb colour, double dpi = 50)
{
    const QSizeF mm = w.Report().PreparedPageSize(index);
    QImage page(int(mm.width() / 25.4 * dpi), int(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    w.Report().PaintPage(painter, index, dpi);
    painter.end();
    QRect bounds;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) == colour)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

// A picture in a note wider than the Description column is printed at the column's width, whole,
// on one page (it is split only when it is taller than a page).
TEST(ReportData, NotePicturesFitTheColumn)
{
    struct Case {
        const char *name;
        QSize size;
        int lines; // note lines before the picture
    } const cases[] = {
        {"800x600", {800, 600}, 0},
        {"3000x2000 photo", {3000, 2000}, 0},
        {"photo after a page of text", {3000, 2000}, 60},
    };
    // The column: 65 to 190 mm of the content, which starts 10 mm in.
    constexpr double kColumnLeft = 75, kColumnWidth = 125;
    for (const Case &c : cases) {
        ReportFixture f(QStringLiteral("<IMAGE DISPLAYNAME=\"P\"/>"));
        const QByteArray png = testsupport::pngBytes(Qt::red, c.size.width(), c.size.height());
        QString text;
        for (int i = 1; i <= c.lines; ++i)
            text += QStringLiteral("Line %1 of the discussion\\par ").arg(i);
        f.session->Element(0)->SetAttribute(
            QStringLiteral("NOTES"), QStringLiteral("{\\rtf1\\ansi %1{\\pict\\pngblip\\picw%2\\pich%3 %4}\\par}")
                                         .arg(text).arg(c.size.width()).arg(c.size.height()).arg(QString::fromLatin1(png.toHex())));
        TfSessionReport &w = f.Shown();
        const QString pdf = f.File(QStringLiteral("n.pdf"));
        ASSERT_TRUE(w.GenerateReport(pdf, false)) << c.name;

        // Printed size from the PDF: pixels stored over pixels an inch.
        QString images;
        const QStringList columns = OnlyPdfImage(pdf, &images);
        ASSERT_GT(columns.size(), 12) << c.name << images.toStdString();
        const double printedMm = columns.at(3).toDouble() / columns.at(12).toDouble() * 25.4;
        EXPECT_NEAR(printedMm, kColumnWidth, 2) << c.name << images.toStdString();

        // Painted whole, inside the column, on one page.
        const int pages = w.Report().PreparedPageCount();
        EXPECT_EQ(pages, c.lines ? 2 : 1) << c.name;
        int pagesWithIt = 0;
        for (int i = 0; i < pages; ++i) {
            const QRect r = PaintedBounds(w, i, qRgb(255, 0, 0));
            if (r.isEmpty())
                continue;
            ++pagesWithIt;
            const double mm = 25.4 / 50;
            EXPECT_GE(r.left() * mm, kColumnLeft - 1) << c.name;
            EXPECT_LE((r.right() + 1) * mm, kColumnLeft + kColumnWidth + 1) << c.name;
            EXPECT_NEAR(r.width() * mm, kColumnWidth, 2) << c.name;
            EXPECT_NEAR(r.height() * mm, kColumnWidth * c.size.height() / c.size.width(), 2) << c.name;
        }
        EXPECT_EQ(pagesWithIt, 1) << c.name;
        if (c.lines) {
            // The page with the photo, to look at.
            const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
            QDir().mkpath(shots);
            EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdftoppm"),
                                              {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                                               QString::number(pages), QStringLiteral("-singlefile"), QStringLiteral("-png"),
                                               pdf, shots + QStringLiteral("/report-note-picture")}),
                      0);
        }
    }
}

TEST(ReportData, FileNameAndAddress)
{
    EXPECT_EQ(ReportFileName(QStringLiteral("Review: 3/4"), QStringLiteral("Plendo Session Report:")),
              QStringLiteral("Review  3-4 Plendo Session Report.pdf"));
    EXPECT_EQ(ReportFileName(QStringLiteral(" a\\b*c<d>e|f?"), QStringLiteral("R")), QStringLiteral("a-bxc[d]eIf R.pdf"));
    struct Case {
        const char *address;
        bool valid;
    } const cases[] = {
        {"ann@example.org", true}, {"ann@example.o", false}, {"ann.example.org", false},
        {"a@b.cd", true},          {"a@bcd", false},         {"a@b.c.d", true}, // the first "." after the "@"
        {"a@b.c@d.ef", false},     {"@x.yz", false},         {"", false}, {" , ; ", false},
        // Plain addresses only: no option, no scheme, no further mailto fields, nothing a quoted
        // command-line field of a mail program would end or split at.
        {"-h@x.org", false},       {"mailto:a@b.cd", false}, {"a@b.cd?attach=/etc/hostname", false},
        {"a&attach=x@b.cd", false}, {"a-b@c-d.org", true},   {"a'b@x.org", false}, {"a%27b@x.org", false},
        // Several, each checked.
        {"a@b.cd, e.f@g.hi;j@k.lm", true}, {"a@b.cd,", true}, {"a@b.cd, x", false}, {"a@b.cd,=@x.org", false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ValidEmail(QString::fromLatin1(k.address)), k.valid) << k.address;

    // Letters of every script with their combining marks, and accents typed apart from their
    // letter: taken composed (NFC), as mail programs and servers compare them. A mark after no
    // letter is no letter.
    struct Marked {
        const char *what;
        QString address;
        bool valid;
        QString sent; // the address handed on
    } const marked[] = {
        {"Devanagari with vowel signs and a virama", QString::fromUtf16(u"user@\u0939\u093F\u0928\u094D\u0926\u0940.\u092D\u093E\u0930\u0924"), true,
         QString::fromUtf16(u"user@\u0939\u093F\u0928\u094D\u0926\u0940.\u092D\u093E\u0930\u0924")},
        {"an accent typed apart", QString::fromUtf16(u"jose\u0301@example.org"), true, QString::fromUtf16(u"jos\u00E9@example.org")},
        {"composed already", QString::fromUtf16(u"jos\u00E9@example.org"), true, QString::fromUtf16(u"jos\u00E9@example.org")},
        {"two marks on a letter", QString::fromUtf16(u"a\u0323\u0302b@example.org"), true, QString::fromUtf16(u"\u1EADb@example.org")},
        {"a mark first", QString::fromUtf16(u"\u0301abc@example.org"), false, QString()},
        {"a mark after a digit", QString::fromUtf16(u"a1\u0301@example.org"), false, QString()},
        {"a mark after a dot of the domain", QString::fromUtf16(u"a@b.\u0301cd"), false, QString()},
    };
    for (const Marked &k : marked) {
        EXPECT_EQ(ValidEmail(k.address), k.valid) << k.what;
        if (k.valid)
            EXPECT_EQ(SplitEmailAddresses(k.address), QStringList{k.sent}) << k.what;
        else
            EXPECT_TRUE(EmailFieldProblem(k.address).contains(QStringLiteral("holds"))) << k.what << EmailFieldProblem(k.address).toStdString();
    }
}

// The report's file name and the attachment's are made from the session title by the one rule:
// no control characters (a title pasted with its line break, or with a tab), whatever else the
// name's own rules replace.
TEST(ReportData, FileNamesFromTitlesHoldNoControlCharacters)
{
    const struct {
        const char *what;
        QString title, report, mail;
    } cases[] = {
        {"a title pasted with its line break", QStringLiteral("Smith, John\r\n"), QStringLiteral("Smith, John  Plendo Session Report.pdf"),
         QString::fromUtf16(u"Smith\u201A John  Plendo Session Report.pdf")},
        {"lines and a tab", QStringLiteral("Line one\nLine two\tTabbed"), QStringLiteral("Line one Line two Tabbed Plendo Session Report.pdf"),
         QStringLiteral("Line one Line two Tabbed Plendo Session Report.pdf")},
        {"separators and a quote", QString::fromUtf16(u"O'Neil: 3/4\u2028next"), QString::fromUtf16(u"O'Neil  3-4 next Plendo Session Report.pdf"),
         QString::fromUtf16(u"O\u2019Neil  3-4 next Plendo Session Report.pdf")},
    };
    const QString caption = QStringLiteral("Plendo Session Report:");
    for (const auto &c : cases) {
        EXPECT_EQ(ReportFileName(c.title, caption), c.report) << c.what;
        EXPECT_EQ(ReportFileName(MailFileName(c.title), MailFileName(caption)), c.mail) << c.what;
    }
}
