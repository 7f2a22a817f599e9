// The report engine end to end: trees in, PDF out, read back with poppler's tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ReportFixture.h"
#include "TestSupport.h"
#include "foundation/XML.h"
#include "services/report/ReportEngine.h"
#include "services/report/SessionReportDesign.h"
#include "services/report/xmlDataSet.h"

namespace {

QString reportdemo()
{
    return testsupport::buildDir() + QStringLiteral("/tools/reportdemo/reportdemo");
}

QString pdfText(const QString &pdf, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdf << QStringLiteral("-");
    QString out;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdftotext"), args, &out), 0) << pdf.toStdString();
    return out;
}

QString pdfInfo(const QString &pdf, const QString &key)
{
    QString out;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdfinfo"), {pdf}, &out), 0);
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(key), QRegularExpression::MultilineOption);
    return re.match(out).captured(1).trimmed();
}

int occurrences(const QString &text, const QString &what)
{
    return int(text.count(what));
}

// Writes the two trees and a logo into dir; returns the heading and rows file names.
QPair<QString, QString> writeFixture(const QDir &dir, int count, int tallAt)
{
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    EXPECT_TRUE(testsupport::writeFile(logo, reportfixture::picture(0, QSize(300, 100))));
    const QString headingFile = dir.filePath(QStringLiteral("heading.xml"));
    const QString rowsFile = dir.filePath(QStringLiteral("rows.xml"));
    reportfixture::heading(logo)->XMLToFile(headingFile);
    reportfixture::rows(count, tallAt)->XMLToFile(rowsFile);
    return {headingFile, rowsFile};
}

struct Datasets {
    std::unique_ptr<TXML> headingXML = reportfixture::heading(QString());
    std::unique_ptr<TXML> rowsXML;
    TXMLDataset heading, rows;
    explicit Datasets(int count, int tallAt = 0) : rowsXML(reportfixture::rows(count, tallAt))
    {
        SetUpSessionDataset(heading, SessionHeadingFields());
        SetUpSessionDataset(rows, SessionRowsFields());
        heading.SetXML(headingXML->GetElement(0));
        rows.SetXML(rowsXML->GetElement(0));
    }
    void Attach(TReport &report)
    {
        report.SetDataSource(QStringLiteral("Heading"), &heading);
        report.SetDataSource(QStringLiteral("Data"), &rows);
    }
};

} // namespace

TEST(ReportPdf, TwentyItemsWithATallNoteAndPictures)
{
    QTemporaryDir tmp(testsupport::buildDir() + QStringLiteral("/report-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    const auto [headingFile, rowsFile] = writeFixture(dir, 20, 7);
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QString out;
    ASSERT_EQ(testsupport::runProgram(reportdemo(), {headingFile, rowsFile, pdf}, &out), 0) << out.toStdString();

    EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Plendo Session Report"));
    EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Creator")), QStringLiteral("Plendo"));
    EXPECT_EQ(pdfInfo(pdf, QStringLiteral("PDF version")), QStringLiteral("1.6"));
    // 210 x 279 mm in whole points.
    EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("595 x 791 pts"));
    const int pages = pdfInfo(pdf, QStringLiteral("Pages")).toInt();
    ASSERT_GE(pages, 5) << "the tall note alone takes several pages";

    const QString all = pdfText(pdf);
    EXPECT_EQ(occurrences(all, QStringLiteral("Review with Dana")), pages + 1) << "the session name: title and footers";
    EXPECT_EQ(occurrences(all, QStringLiteral("Next visit in six months.")), 1);
    ASSERT_GT(reportfixture::shortNote(2).size(), 8192);
    // The words after the note's picture may wrap.
    EXPECT_EQ(occurrences(all.simplified(), QStringLiteral("after the picture.")), 1) << "a note past 8 KB printed whole";
    EXPECT_EQ(occurrences(all, QStringLiteral("Bright Smile Clinic")), 1);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(occurrences(all, reportfixture::itemName(i)), i == 7 ? 1 : 2)
            << "item " << i << ": its name once, and once more in its own note";

    // The tall note: every line exactly once, in order, and its last line printed.
    qsizetype at = 0;
    int lines = 0;
    for (int k = 1;; ++k) {
        const QString line = reportfixture::tallLine(k);
        if (!reportfixture::tallNote().contains(line))
            break;
        ++lines;
        EXPECT_EQ(occurrences(all, line), 1) << line.toStdString();
        const qsizetype pos = all.indexOf(line);
        EXPECT_GT(pos, at) << line.toStdString();
        at = pos;
    }
    EXPECT_GT(lines, 150);
    EXPECT_EQ(occurrences(all, QStringLiteral("Tall note ends here.")), 1);

    // Every page: its number and the total; every item whole on one page (name with its note).
    const QRegularExpression pageNo(QStringLiteral("Page\\s+(\\d+)\\s+of\\s+(\\d+)"));
    for (int p = 1; p <= pages; ++p) {
        const QString text = pdfText(pdf, p);
        const auto m = pageNo.match(text);
        ASSERT_TRUE(m.hasMatch()) << "page " << p << ":\n" << text.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), p);
        EXPECT_EQ(m.captured(2).toInt(), pages);
        EXPECT_EQ(occurrences(text, QStringLiteral("Occlusion Session Summary")), p == 1 ? 2 : 1) << p;
        EXPECT_EQ(occurrences(text, QStringLiteral("Item shown")), 1) << "header bar on page " << p;
        for (int i = 1; i <= 20; ++i) {
            if (i == 7)
                continue;
            const bool note = text.contains(QStringLiteral("Notes for %1:").arg(reportfixture::itemName(i)));
            EXPECT_EQ(occurrences(text, reportfixture::itemName(i)), note ? 2 : 0) << "item " << i << " split on page " << p;
        }
    }

    // One picture per item, the logo and the picture inside a note.
    QString images;
    ASSERT_EQ(testsupport::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &images), 0);
    EXPECT_EQ(images.split(u'\n', Qt::SkipEmptyParts).size() - 2, 22) << images.toStdString();

    // The first page and the pages where the tall note starts and goes on, as pictures to look at.
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    for (int p : {1, 3}) {
        const QString base = shots + QStringLiteral("/report-page%1").arg(p);
        QFile::remove(base + QStringLiteral(".png"));
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("pdftoppm"),
                                          {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-f"),
                                           QString::number(p), QStringLiteral("-l"), QString::number(p),
                                           QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, base}),
                  0);
        EXPECT_GT(QFileInfo(base + QStringLiteral(".png")).size(), 1000);
    }
}

TEST(ReportPdf, TemplateFilesThroughTheTool)
{
    QTemporaryDir tmp(testsupport::buildDir() + QStringLiteral("/report-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    const auto [headingFile, rowsFile] = writeFixture(dir, 3, 0);
    struct Case {
        const char *name;
        QByteArray text;
        const char *stderrHas;
        const char *pdfHas;
    };
    const Case cases[] = {
        {"unknown element", R"(<Report><Script>x</Script><Page Name="P" Width="100" Height="150"><Band Kind="MasterData" DataSet="Data" Height="20"><Gauge Name="g"/><Memo Left="0" Top="0" Width="80" Height="6" Text="Own [Data.&quot;ITEMNAME&quot;]"/></Band></Page></Report>)",
         "unknown element \"Gauge\"", "Own Exhibit-A002"},
        {"broken template", "<Report><Page Name=\"P\"><Band", "the built-in design is used", "Occlusion Session Summary"},
    };
    for (const Case &c : cases) {
        const QString templ = dir.filePath(QStringLiteral("t.fr3"));
        ASSERT_TRUE(testsupport::writeFile(templ, c.text));
        const QString pdf = dir.filePath(QStringLiteral("t.pdf"));
        QString out;
        ASSERT_EQ(testsupport::runProgram(reportdemo(), {headingFile, rowsFile, pdf, QStringLiteral("--template"), templ},
                                          &out),
                  0)
            << c.name << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.stderrHas))) << c.name << out.toStdString();
        EXPECT_TRUE(pdfText(pdf).contains(QString::fromLatin1(c.pdfHas))) << c.name;
    }
    // A target that cannot be written is a failure, and nothing is left behind.
    QString out;
    const QString bad = dir.filePath(QStringLiteral("missing/folder/out.pdf"));
    EXPECT_EQ(testsupport::runProgram(reportdemo(), {headingFile, rowsFile, bad}, &out), 1) << out.toStdString();
    EXPECT_FALSE(QFile::exists(bad));
}

TEST(ReportEngine, TemplateLoadKeepsTheDesignOnFailure)
{
    TReport report;
    LoadSessionReportDesign(report);
    ASSERT_TRUE(report.LoadWarnings().isEmpty()) << report.LoadWarnings().join(u'\n').toStdString();
    const char *names[] = {"memoTitle", "memoSessionName", "memoSessionDate", "pictureLogo", "memoIntrouction",
                           "richIntroductionText", "shapeItemShown", "shapeDescription", "memoItemShown",
                           "memoDescription", "memoItemType", "memoItemTitle", "pictureItem",
                           "richDescriptionText", "memoConclusion", "richConclusionText", "richContact",
                           "memoFootSessionName", "memoFootPage", "Page", "TotalPages", "Memo1"};
    for (const char *n : names)
        EXPECT_NE(report.FindObject(QString::fromLatin1(n)), nullptr) << n;
    EXPECT_EQ(report.FindObject(QStringLiteral("memoFootPage"))->Text, QStringLiteral("Page"));
    ASSERT_EQ(report.PageCount(), 1);
    EXPECT_EQ(report.Page(0)->PaperHeight, 279);
    EXPECT_EQ(report.Page(0)->MarginLeft, 10);

    const QByteArray broken[] = {"", "<Report><Page", "<Other/>", "<Report><Memo/></Report>",
                                 "<Report><Page Width=\"20\" MarginLeft=\"10\" MarginRight=\"10\"/></Report>"};
    for (const QByteArray &text : broken) {
        EXPECT_FALSE(report.LoadFromBytes(text)) << text.constData();
        EXPECT_FALSE(report.LoadError().isEmpty()) << text.constData();
        EXPECT_NE(report.FindObject(QStringLiteral("richDescriptionText")), nullptr) << text.constData();
        EXPECT_EQ(report.Page(0)->PaperHeight, 279) << text.constData();
    }

    // Unknown elements at every level are skipped and listed; the rest renders.
    ASSERT_TRUE(report.LoadFromBytes(R"(<Report><Variables/><Page Name="P" Height="100"><Overlay/>
        <Band Kind="Column"/><Band Kind="MasterData" DataSet="Data" Height="10"><Barcode/>
        <Memo Name="m" Width="100" Height="6" Text="[Data.ITEMNAME] on [Page#]/[TotalPages#]"/></Band></Page></Report>)"));
    const QString warnings = report.LoadWarnings().join(u'\n');
    for (const char *skipped : {"\"Variables\"", "\"Overlay\"", "\"Band\"", "\"Barcode\""})
        EXPECT_TRUE(warnings.contains(QString::fromLatin1(skipped))) << skipped << "\n" << warnings.toStdString();
    EXPECT_EQ(report.FindObject(QStringLiteral("memoTitle")), nullptr);
    Datasets data(12);
    data.Attach(report);
    ASSERT_TRUE(report.PrepareReport()) << report.PrepareError().toStdString();
    EXPECT_EQ(report.PreparedPageCount(), 2) << "12 bands of 10 mm on pages with 80 mm of room";
}

// Millimetres the text takes in a memo of the design's font.
double TextMm(const TReportObject &o, const QString &text)
{
    QFont f(o.FontName);
    f.setPixelSize(1000);
    f.setBold(o.Bold);
    const double emMm = (o.FontSize > 0 ? o.FontSize : 10) * 25.4 / 72;
    return QFontMetricsF(f).horizontalAdvance(text) / 1000 * emMm;
}

TEST(ReportEngine, TheFootersPageSlotHoldsFiveDigitsBesideItsWords)
{
    TReport report;
    LoadSessionReportDesign(report);
    const char *row[] = {"memoFootPage", "Page", "memoFootOf", "TotalPages"};
    for (int i = 0; i < 4; ++i) {
        const TReportObject *o = report.FindObject(QString::fromLatin1(row[i]));
        ASSERT_TRUE(o) << row[i];
        const QString widest = i == 1 || i == 3 ? QStringLiteral("99999") : o->Text;
        EXPECT_LE(TextMm(*o, widest), o->Bounds.width()) << row[i];
        if (i > 0) {
            const TReportObject *before = report.FindObject(QString::fromLatin1(row[i - 1]));
            EXPECT_LE(before->Bounds.right(), o->Bounds.left() + 1e-9) << row[i - 1] << " runs into " << row[i];
        }
    }
    EXPECT_LE(report.FindObject(QStringLiteral("TotalPages"))->Bounds.right(), 190) << "inside the content width";
}

TEST(ReportEngine, DesignsThatCannotLayOutAreRefusedWithTheirReason)
{
    TReport report;
    LoadSessionReportDesign(report);
    struct Case {
        const char *name;
        const char *page;
        const char *bands;
        const char *reason;
    };
    const Case cases[] = {
        {"header taller than the page", R"(Height="279")", R"(<Band Kind="PageHeader" Height="300"/>)", "no room"},
        {"footer as high as the content", R"(Height="279" MarginTop="10" MarginBottom="10")",
         R"(<Band Kind="PageFooter" Height="259"/>)", "no room"},
        {"header and footer fill it", R"(Height="100")",
         R"(<Band Kind="PageHeader" Height="50"/><Band Kind="PageFooter" Height="48"/>)", "no room"},
        {"height nan", R"(Height="nan")", "", "nan"},
        {"height inf", R"(Height="inf")", "", "inf"},
        {"height 1e9", R"(Height="1e9")", "", "1e9"},
        {"band height inf", R"(Height="279")", R"(<Band Kind="MasterData" DataSet="Data" Height="-inf"/>)", "-inf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QStringLiteral(R"(<Report><Page Name="P" %1>%2<Band Kind="MasterData" DataSet="Data" Height="10">
            <Memo Name="m" Width="100" Height="6" Text="[Data.ITEMNAME]"/></Band></Page></Report>)")
                                    .arg(QLatin1String(c.page), QLatin1String(c.bands))
                                    .toUtf8();
        EXPECT_FALSE(report.LoadFromBytes(text));
        EXPECT_TRUE(report.LoadError().contains(QLatin1String(c.reason))) << report.LoadError().toStdString();
        EXPECT_NE(report.FindObject(QStringLiteral("richDescriptionText")), nullptr) << "the built-in design stays";
    }
    // A layout left without room by a change after loading ends with an error, not endless pages.
    Datasets data(3);
    data.Attach(report);
    report.SetPaperHeight(0, 30);
    EXPECT_FALSE(report.PrepareReport());
    EXPECT_FALSE(report.PrepareError().isEmpty());
    EXPECT_EQ(report.PreparedPageCount(), 0);
    report.SetPaperHeight(0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(report.PrepareReport());
}

TEST(ReportEngine, OperationsTheReportWindowUses)
{
    TReport report;
    LoadSessionReportDesign(report);
    Datasets data(30);
    data.Attach(report);
    ASSERT_TRUE(report.PrepareReport());
    const int pages = report.PreparedPageCount();
    EXPECT_GT(pages, 3);
    EXPECT_EQ(report.PreparedPageSize(0), QSizeF(210, 279));

    // One very long page holds the whole report (the HTML form).
    report.SetPaperHeight(0, 10000000);
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(report.PreparedPageCount(), 1);

    // Colours set by name reach the painted page.
    report.SetPaperHeight(0, 279);
    report.FindObject(QStringLiteral("shapeItemShown"))->SetFillColor(QColor(255, 0, 0));
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(report.PreparedPageCount(), pages);
    QImage page(210, 279, QImage::Format_RGB32); // 1 pixel a millimetre
    page.fill(Qt::white);
    QPainter painter(&page);
    report.PaintPage(painter, 1, 25.4);
    painter.end();
    // The header bar on page 2 sits at the top of the content, 10 mm in; the first shape ends 72 mm in
    // (its memo's text ends at 70).
    EXPECT_EQ(page.pixelColor(71, 15), QColor(255, 0, 0));
    EXPECT_EQ(page.pixelColor(100, 15), QColor(0xE2, 0xF5, 0xFF)) << "the other shape keeps its colour";
}

namespace {

QImage paintedPage(const TReport &report, int index)
{
    QImage page(420, 558, QImage::Format_RGB32); // 2 pixels a millimetre
    page.fill(Qt::white);
    QPainter painter(&page);
    report.PaintPage(painter, index, 50.8);
    painter.end();
    return page;
}

int pixelsWhere(const QImage &image, const std::function<bool(QColor)> &test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

} // namespace

// Prepared pages keep where each picture comes from, not its bytes: the files of the rows' blob
// store are read once to be measured and again only when their own page is painted, so that a report
// holds no more than one page's pictures. The pages paint the same once the data trees and the store
// are gone; a picture whose file is gone by then (an item's or the logo) leaves its place empty.
TEST(ReportEngine, PicturesAreReadAgainWhenTheirPageIsPainted)
{
    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(testsupport::writeFile(logo, reportfixture::picture(0, QSize(300, 100))));
    constexpr int kItems = 8;
    TReport report;
    LoadSessionReportDesign(report);
    Datasets data(kItems);
    data.headingXML->GetElement(0)->FirstElement(QStringLiteral("DATA"))->GetElement(0)->SetAttribute(
        QStringLiteral("CFG_LOGOFILE"), logo);
    std::map<QString, int> reads;
    auto store = std::make_unique<TXMLBlobStore>();
    store->SetReader([&reads](const QString &file, QByteArray &bytes) {
        ++reads[QFileInfo(file).fileName()];
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        return true;
    });
    TXMLElement *rows = data.rowsXML->GetElement(0)->FirstElement(QStringLiteral("DATA"));
    for (int i = 1; i <= kItems; ++i) {
        const QString file = dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(testsupport::writeFile(file, reportfixture::picture(i)));
        TXMLElement *row = rows->GetElement(i - 1);
        row->FirstElement(QStringLiteral("IMAGE"))->SetValue(QString());
        store->SetFile(row, QStringLiteral("IMAGE"), file);
    }
    data.rows.SetBlobStore(store.get());
    data.Attach(report);
    ASSERT_TRUE(report.PrepareReport());
    ASSERT_GT(report.PreparedPageCount(), 2);
    for (int i = 1; i <= kItems; ++i)
        EXPECT_EQ(reads[QStringLiteral("p%1.png").arg(i)], 1) << "item " << i << " read once to be measured";

    const QImage first = paintedPage(report, 0);
    // The first page's items were read again, in order, and no other.
    int onFirstPage = 0;
    while (onFirstPage < kItems && reads[QStringLiteral("p%1.png").arg(onFirstPage + 1)] == 2)
        ++onFirstPage;
    EXPECT_GE(onFirstPage, 1);
    for (int i = onFirstPage + 1; i <= kItems; ++i)
        EXPECT_EQ(reads[QStringLiteral("p%1.png").arg(i)], 1) << "item " << i << " is not on the first page";

    auto near = [](QRgb want) {
        return [want](QColor c) {
            return std::abs(c.red() - qRed(want)) < 4 && std::abs(c.green() - qGreen(want)) < 4 &&
                   std::abs(c.blue() - qBlue(want)) < 4;
        };
    };
    const auto isLogo = near(QColor::fromHsv(0, 180, 230).rgb());
    const auto isItem1 = near(QColor::fromHsv(37, 180, 230).rgb());
    EXPECT_GT(pixelsWhere(first, isLogo), 60 * 22 * 4 / 2) << "the logo, about 60 by 22 mm";
    EXPECT_GT(pixelsWhere(first, isItem1), 62 * 46 * 4 / 2) << "item 1's picture, 62 mm wide";

    data.rows.SetXML(nullptr);
    data.heading.SetXML(nullptr);
    data.rowsXML.reset();
    data.headingXML.reset();
    store.reset();
    EXPECT_TRUE(paintedPage(report, 0) == first) << "the data trees and the store are gone";

    ASSERT_TRUE(QFile::remove(logo));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("p1.png"))));
    const QImage gone = paintedPage(report, 0);
    EXPECT_EQ(pixelsWhere(gone, isLogo), 0);
    EXPECT_EQ(pixelsWhere(gone, isItem1), 0);
    const auto isHeaderBand = near(qRgb(0xE2, 0xF5, 0xFF));
    EXPECT_GT(pixelsWhere(first, isHeaderBand), 0);
    EXPECT_EQ(pixelsWhere(gone, isHeaderBand), pixelsWhere(first, isHeaderBand)) << "the rest of the page is painted";
}

namespace {

// A picture file that counts the bytes read from it.
class TCountingFile : public QFile {
public:
    TCountingFile(const QString &name, qint64 &count) : QFile(name), fCount(count) {}

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        if (n > 0)
            fCount += n;
        return n;
    }

private:
    qint64 &fCount;
};

// A noisy photograph as JPEG: hundreds of kilobytes, its size in its first few hundred bytes.
QByteArray noisyJpeg(int i)
{
    QImage image(800, 600, QImage::Format_RGB32);
    quint32 x = 2463534242u + quint32(i);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int c = 0; c < image.width(); ++c) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            line[c] = qRgb(int(x & 0xff), int((x >> 8) & 0xff), (i * 40) % 256);
        }
    }
    return testsupport::imageBytes(image, "JPEG", 95);
}

} // namespace

// With an opener, the store's picture files are streamed: measuring a JPEG reads its header, not
// the file, and the page painted from the stream is the page painted from the whole bytes.
TEST(ReportEngine, PicturesStreamFromTheStoresOpener)
{
    QTemporaryDir dir;
    constexpr int kItems = 4;
    QStringList files;
    for (int i = 1; i <= kItems; ++i) {
        files << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(testsupport::writeFile(files.last(), noisyJpeg(i)));
        ASSERT_GT(QFileInfo(files.last()).size(), 200 * 1024);
    }
    std::map<QString, qint64> bytesRead;
    auto paintFirstPage = [&](bool streamed) {
        TReport report;
        LoadSessionReportDesign(report);
        Datasets data(kItems);
        TXMLBlobStore store;
        if (streamed) {
            store.SetOpener([&bytesRead](const QString &file) -> std::unique_ptr<QIODevice> {
                auto f = std::make_unique<TCountingFile>(file, bytesRead[QFileInfo(file).fileName()]);
                if (!f->open(QIODevice::ReadOnly))
                    return nullptr;
                return f;
            });
        } else {
            store.SetReader([](const QString &file, QByteArray &bytes) {
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                bytes = f.readAll();
                return true;
            });
        }
        TXMLElement *rows = data.rowsXML->GetElement(0)->FirstElement(QStringLiteral("DATA"));
        for (int i = 0; i < kItems; ++i) {
            TXMLElement *row = rows->GetElement(i);
            row->FirstElement(QStringLiteral("IMAGE"))->SetValue(QString());
            store.SetFile(row, QStringLiteral("IMAGE"), files[i]);
        }
        data.rows.SetBlobStore(&store);
        data.Attach(report);
        EXPECT_TRUE(report.PrepareReport());
        if (streamed) {
            for (int i = 0; i < kItems; ++i)
                EXPECT_LT(bytesRead[QFileInfo(files[i]).fileName()], 64 * 1024) << "item " << i + 1 << " measured";
        }
        return paintedPage(report, 0);
    };
    const QImage whole = paintFirstPage(false);
    const QImage streamed = paintFirstPage(true);
    EXPECT_TRUE(streamed == whole);
    EXPECT_GT(bytesRead[QStringLiteral("p1.jpg")], QFileInfo(files[0]).size() / 2) << "decoded for its page";
}

// A note whose picture follows its text: QTextDocument gives the text's line the picture's
// height when the picture wraps below it. Printed and in HTML, the note is as high as the same
// note with the picture first, not a picture's height more.
TEST(ReportEngine, APictureAfterANotesTextLeavesNoPictureHighGap)
{
    // Nearly the column's width (125 mm) and 80 mm high.
    const QString picture = QStringLiteral("{\\pict\\pngblip\\picw400\\pich300\\picwgoal6800\\pichgoal4535 %1}")
                                .arg(QString::fromLatin1(reportfixture::picture(1).toHex()));
    auto noteHeight = [](const QString &notes) {
        TReport report;
        LoadSessionReportDesign(report);
        Datasets data(1);
        data.rowsXML->GetElement(0)->FirstElement(QStringLiteral("DATA"))->GetElement(0)->SetAttribute(QStringLiteral("NOTES"), notes);
        data.Attach(report);
        report.SetPaperHeight(0, 10000000);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.html"));
        if (!report.PrepareReport() || !report.ExportHtml(file, QStringLiteral("t")))
            return -1.0;
        const QString html = QString::fromUtf8(testsupport::readFile(file));
        const QRegularExpression box(QStringLiteral("<div class=\"o\" style=\"[^\"]*height:([0-9.]+)px;\">(?:(?!</div>\n).)*Seen with"),
                                     QRegularExpression::DotMatchesEverythingOption);
        const auto m = box.match(html);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    const double textFirst = noteHeight(QStringLiteral("{\\rtf1\\ansi Seen with %1\\par}").arg(picture));
    const double pictureFirst = noteHeight(QStringLiteral("{\\rtf1\\ansi %1Seen with\\par}").arg(picture));
    ASSERT_GT(pictureFirst, 250) << "the picture's 80 mm and a line";
    EXPECT_LT(textFirst, pictureFirst + 30) << "a line of text more at most";
}

namespace {

// Counts the JPEG decoder's messages while it lives (a picture cut short is decoded with one).
class TDecoderMessages {
public:
    TDecoderMessages() { fPrevious = qInstallMessageHandler(&TDecoderMessages::Handle); }
    ~TDecoderMessages() { qInstallMessageHandler(fPrevious); }
    static int Count() { return sCount; }
    static void Reset() { sCount = 0; }

private:
    static void Handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (QByteArray(context.category ? context.category : "").contains("jpeg") || message.contains(QLatin1String("JPEG")))
            ++sCount;
    }
    static inline int sCount = 0;
    QtMessageHandler fPrevious = nullptr;
};

} // namespace

// A note's picture is decoded for the page it is painted on, not a second time to measure the note:
// its size is in the note. Its JPEG here ends halfway, so that each decode says so (the rich text
// reader proves it readable at a small size, the same before measuring and before painting); the
// note still takes the picture's room, and its page shows the picture.
TEST(ReportEngine, NotePicturesAreDecodedOnlyWhenTheirPageIsPainted)
{
    const QByteArray jpeg = noisyJpeg(3);
    const QByteArray cut = jpeg.left(jpeg.size() / 2);
    // 80 mm by 60 mm under a line of text.
    const QString notes = QStringLiteral("{\\rtf1\\ansi Seen with\\par{\\pict\\jpegblip\\picw800\\pich600\\picwgoal4535\\pichgoal3401 %1}\\par}")
                              .arg(QString::fromLatin1(cut.toHex()));
    TReport report;
    LoadSessionReportDesign(report);
    Datasets data(2);
    data.rowsXML->GetElement(0)->FirstElement(QStringLiteral("DATA"))->GetElement(0)->SetAttribute(QStringLiteral("NOTES"), notes);
    data.Attach(report);
    TDecoderMessages messages;
    TDecoderMessages::Reset();
    ASSERT_TRUE(report.PrepareReport());
    const int measuring = TDecoderMessages::Count();
    TDecoderMessages::Reset();
    const QImage page = paintedPage(report, 0);
    const int painting = TDecoderMessages::Count();
    EXPECT_GE(painting, 1) << "decoded when painted";
    EXPECT_LT(measuring, painting) << "measured without the decode at its printed size";
    // The picture stands 65 mm right of the page's margin (2 pixels a millimetre), under the
    // report's title and the note's line of text: from about 89 mm down, for 60 mm.
    const QImage shown = page.copy(QRect(2 * (10 + 65), 2 * 90, 2 * 78, 2 * 58));
    EXPECT_GT(pixelsWhere(shown, [](QColor c) { return c != Qt::white; }), shown.width() * shown.height() / 2)
        << "the note's picture painted in its room";
}
