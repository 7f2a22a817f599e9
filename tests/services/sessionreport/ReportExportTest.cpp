// The report's files: PDF and HTML by the extension in any letter case, escaping, the design's
// pages after an HTML export, the preview and the window's screenshots.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>


#include "FileSizeLimit.h"
#include "ReportEngine.h"
#include "ReportFixture.h"
#include "ReportMail.h"
#include "SessionReportConfig.h"
#include "SessionReportDesign.h"
#include "../../mainwindow/form/FormWait.h"

namespace {

const QString kItems = QStringLiteral(
    "<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Client visit\" TIMESTAMP=\"63845330829000\" NOTES=\"Welcome\"/>"
    "<MOVIE DISPLAYNAME=\"Brushing technique\" NOTES=\"Twice a day\"/>"
    "<IMAGE DISPLAYNAME=\"Lower molar\"/>"
    "<MOVIE DISPLAYNAME=\"&lt;b&gt;&amp;Floss\" NOTES=\"&lt;b&gt;&amp;careful\"/>");

QString Shots()
{
    const QString dir = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    return dir;
}

// A shot's file: taken on an X server (xcb), its name says so beside the offscreen one.
QString Shot(const char *name)
{
    const QString suffix = QGuiApplication::platformName() == QLatin1String("xcb") ? QStringLiteral("-xcb") : QString();
    return Shots() + u'/' + QLatin1String(name) + suffix + QStringLiteral(".png");
}

} // namespace

TEST(ReportExport, PdfHoldsTheItems)
{
    ReportFixture f(kItems);
    TfSessionReport &w = f.Shown();
    const QString pdf = f.File(QStringLiteral("r.pdf"));
    ASSERT_TRUE(w.GenerateReport(pdf, false));
    const QString text = PdfText(pdf);
    for (const char *name : {"Client visit", "Brushing technique", "Lower molar", "<b>&Floss", "Twice a day", "Welcome"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(testsupport::readFile(pdf).startsWith("%PDF"));
}

TEST(ReportExport, HtmlByExtensionEscapedAndPagesComeBack)
{
    ReportFixture f(kItems);
    TfSessionReport &w = f.Shown();
    for (const char *name : {"r.html", "x.HTML"}) {
        const QString file = f.File(QString::fromLatin1(name));
        ASSERT_TRUE(w.GenerateReport(file, false)) << name;
        const QString html = QString::fromUtf8(testsupport::readFile(file));
        EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>"))) << name;
        EXPECT_TRUE(html.contains(QLatin1String("&lt;b&gt;&amp;Floss"))) << name;
        EXPECT_TRUE(html.contains(QLatin1String("&lt;b&gt;&amp;careful"))) << name;
        EXPECT_FALSE(html.contains(QLatin1String("<b>&"))) << name;
        EXPECT_TRUE(html.contains(QLatin1String("Brushing technique")));
        // One long page.
        EXPECT_EQ(html.count(QLatin1String("class=\"page\"")), 1) << name;
    }
    // The design's page height is back: a PDF afterwards has the normal pages.
    EXPECT_EQ(w.Report().Page(0)->PaperHeight, 279);
    const QString pdf = f.File(QStringLiteral("after.pdf"));
    ASSERT_TRUE(w.GenerateReport(pdf, false));
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("595 x 791 pts")); // 210 x 279 mm
}

namespace {

// A photograph of about a megabyte: 1600 by 1200, shaded, with a camera's fine grain, as JPEG.
QByteArray Photograph(int i)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 h = quint32(x * 7 + y * 1013 + i * 31) * 2654435761u;
            line[x] = qRgb((x / 5 + i * 40) % 180 + int(h >> 26), (y / 4 + 40) % 190 + (int(h >> 20) & 63), 110 + (int(h >> 14) & 63));
        }
    }
    return testsupport::imageBytes(image, "JPEG", 95);
}

} // namespace

// Pictures are inside the file at the size they are shown (their printed size, 200 dpi: about twice
// their CSS pixels), a photograph as a JPEG and a drawing as a PNG, also inside notes: the file
// grows with what it shows, a few tens of kilobytes an item, not with the photographs' megabytes.
TEST(ReportExport, HtmlPicturesInsideTheFileAtTheSizeTheyAreShown)
{
    constexpr int kPhotos = 6;
    ReportFixture f{QString()};
    QString entries;
    qint64 photoBytes = 0;
    for (int i = 0; i < 3; ++i) {
        const QByteArray jpeg = Photograph(i);
        photoBytes += jpeg.size() * kPhotos / 3;
        ASSERT_TRUE(testsupport::writeFile(f.File(QStringLiteral("photo%1.jpg").arg(i)), jpeg));
    }
    for (int i = 0; i < kPhotos; ++i)
        entries += QStringLiteral("<IMAGE DISPLAYNAME=\"Photo %1\" PICTURE=\"%2\"/>").arg(i).arg(f.File(QStringLiteral("photo%1.jpg").arg(i % 3)));
    const QString png = f.File(QStringLiteral("drawing.png"));
    ASSERT_TRUE(testsupport::writeFile(png, testsupport::pngBytes(Qt::red, 120, 90)));
    // A note's photograph, 8 cm wide (4535 twips).
    QImage small(800, 600, QImage::Format_RGB32);
    small.fill(QColor(30, 120, 60));
    const QByteArray noteJpeg = testsupport::imageBytes(small, "JPEG", 95);
    const QString note = QStringLiteral("{\\rtf1\\ansi Seen {\\pict\\jpegblip\\picw800\\pich600\\picwgoal4535\\pichgoal3401 %1}\\par}")
                             .arg(QString::fromLatin1(noteJpeg.toHex()));
    entries += QStringLiteral("<IMAGE DISPLAYNAME=\"Drawing\" PICTURE=\"%1\" NOTES=\"%2\"/>").arg(png, note.toHtmlEscaped());
    f.session = ElementFromText(QStringLiteral("<SESSION>") + entries + QStringLiteral("</SESSION>"));
    f.window->SessionXML = f.session.get();
    TfSessionReport &w = f.Shown();
    const QString file = f.File(QStringLiteral("p.html"));
    ASSERT_TRUE(w.GenerateReport(file, false));
    const QString html = QString::fromUtf8(testsupport::readFile(file));

    // Every picture: its type, and its pixels against the size it is shown at.
    static const QRegularExpression img(QStringLiteral("<img[^>]*?(?:style=\"[^\"]*width:([\\d.]+)px;height:([\\d.]+)px;\"[^>]*?)?"
                                                       "src=\"data:image/(jpeg|png);base64,([^\"]*)\"[^>]*>"));
    QStringList types;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        types << m.captured(3);
        const QImage picture = QImage::fromData(QByteArray::fromBase64(m.captured(4).toLatin1()));
        ASSERT_FALSE(picture.isNull()) << m.captured(3).toStdString();
        double shownWidth = m.captured(1).toDouble();
        if (shownWidth == 0) { // a note's picture: Qt writes its size as attributes
            static const QRegularExpression attr(QStringLiteral("width=\"([\\d.]+)\""));
            shownWidth = attr.match(m.captured(0)).captured(1).toDouble();
        }
        ASSERT_GT(shownWidth, 0) << m.captured(0).left(120).toStdString();
        // Never enlarged: the drawing is smaller than its box; the photographs are larger.
        if (m.captured(3) == QLatin1String("png"))
            EXPECT_EQ(picture.width(), 120);
        else
            EXPECT_NEAR(picture.width(), shownWidth * 200 / 96, 2.5);
    }
    types.sort();
    EXPECT_EQ(types, QStringList(QStringList() << QStringList(kPhotos + 1, QStringLiteral("jpeg")) << QStringLiteral("png")))
        << "the photographs and the note's as JPEG, the drawing as PNG";
    const qint64 size = QFileInfo(file).size();
    EXPECT_LT(size, kPhotos * 120 * 1024) << "at most about a hundred kilobytes an item";
    EXPECT_LT(size * 8, photoBytes) << "far less than the photographs themselves";
}

TEST(ReportExport, HeaderColoursReachTheDesign)
{
    ReportFixture f(kItems);
    f.config->SetAttribute(QStringLiteral("CFG_HEADERCOLOR"), QStringLiteral("$00800000"));
    f.config->SetAttribute(QStringLiteral("CFG_HEADERTEXTCOLOR"), QStringLiteral("clWhite"));
    TfSessionReport &w = f.Shown();
    ASSERT_TRUE(w.GenerateReport(f.File(QStringLiteral("c.pdf")), false));
    EXPECT_EQ(w.Report().FindObject(QStringLiteral("shapeItemShown"))->Fill, QColor(0, 0, 0x80));
    EXPECT_EQ(w.Report().FindObject(QStringLiteral("shapeDescription"))->Fill, QColor(0, 0, 0x80));
    EXPECT_EQ(w.Report().FindObject(QStringLiteral("memoDescription"))->FontColor, QColor(Qt::white));
}

TEST(ReportExport, TemplatesListedAndChosen)
{
    ReportFixture f(kItems);
    // One template: the list stays hidden and the built-in design is used.
    QByteArray other = SessionReportTemplate();
    other.replace("Name=\"memoTitle\"", "Name=\"memoOtherTitle\"");
    ASSERT_TRUE(testsupport::writeFile(f.File(QStringLiteral("Alpha.fr3")), other));
    {
        TfSessionReport &w = f.Shown();
        EXPECT_TRUE(w.cbReportFormat->isHidden());
        EXPECT_TRUE(w.Report().FindObject(QStringLiteral("memoTitle")));
    }
    ASSERT_TRUE(testsupport::writeFile(f.File(QStringLiteral("Beta.fr3")), SessionReportTemplate()));
    ReportFixture g(kItems);
    g.window->baseDir = f.tmp.path();
    TfSessionReport &w = g.Shown();
    EXPECT_FALSE(w.cbReportFormat->isHidden());
    ASSERT_EQ(w.cbReportFormat->count(), 2);
    EXPECT_EQ(w.cbReportFormat->currentText(), QStringLiteral("Alpha"));
    EXPECT_TRUE(w.Report().FindObject(QStringLiteral("memoTitle"))); // selecting the first loads nothing
    emit w.cbReportFormat->activated(0);
    EXPECT_TRUE(w.Report().FindObject(QStringLiteral("memoOtherTitle")));
}

TEST(ReportExport, PreviewAndScreenshots)
{
    ReportFixture f(kItems);
    f.window->contactPDFString = QStringLiteral("{\\rtf1\\ansi Dr. Smith\\par 555 0100}");
    f.window->contactEmailString = QStringLiteral("Dr. Smith");
    int pages = 0;
    QImage preview;
    f.window->Host.ShowPreview = [&](TReportPreview &dialog) {
        dialog.resize(900, 700);
        dialog.show();
        ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
        QTest::qWait(50);
        pages = f.window->Report().PreparedPageCount();
        preview = dialog.grab().toImage();
        dialog.close();
    };
    TfSessionReport &w = f.Shown();
    w.eEmailAddress->setText(QStringLiteral("client@example.org"));
    EXPECT_TRUE(w.lEmailAddressFlag->isHidden());
    w.grab().save(Shot("session-report-window"));
    w.aPreview->trigger();
    EXPECT_GE(pages, 1);
    ASSERT_FALSE(preview.isNull());
    preview.save(Shot("session-report-preview"));

    TfSessionReportConfig config;
    config.SessionConfigXML = f.config.get();
    config.Contact = f.window->contactPDFString;
    config.show();
    config.grab().save(Shot("session-report-config"));
    config.close();
}

TEST(ReportExport, SaveCountsAndKeepsTheFolder)
{
    ReportFixture f(kItems);
    QStringList counted;
    f.window->bcs.TrackAction = [&](const QString &prefix, QAction *a) { counted << prefix + u'\\' + a->objectName(); };
    QString offered;
    const QString chosen = f.File(QStringLiteral("out/Chosen.pdf"));
    QDir().mkpath(f.File(QStringLiteral("out")));
    f.window->saveDir = f.tmp.path() + u'/';
    f.window->Host.ChooseSaveFile = [&](const QString &folder, const QString &name) {
        offered = folder + name;
        return chosen;
    };
    TfSessionReport &w = f.Shown();
    w.aSave->trigger();
    EXPECT_EQ(offered, f.tmp.path() + QStringLiteral("/Client visit Plendo Session Report.pdf"));
    EXPECT_TRUE(testsupport::readFile(chosen).startsWith("%PDF"));
    EXPECT_EQ(w.saveDir, f.File(QStringLiteral("out/")));
    // Cancelled: nothing is written, the folder stays.
    f.window->Host.ChooseSaveFile = [](const QString &, const QString &) { return QString(); };
    w.aSave->trigger();
    EXPECT_EQ(w.saveDir, f.File(QStringLiteral("out/")));
    w.aClose->trigger();
    EXPECT_EQ(counted, (QStringList{QStringLiteral("Session Report\\aSave"), QStringLiteral("Session Report\\aSave"),
                                    QStringLiteral("Session Report\\aClose")}));
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST(ReportExport, RunTimeTextsInOrder)
{
    TfSessionReport w;
    QStringList texts;
    w.ProcessStrings([&](const QString &t) {
        texts << t;
        return t;
    });
    // The captions, every text an e-mail's hand-over may end with, then the message's own.
    ASSERT_EQ(texts.size(), 14);
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("Email cancelled"), QStringLiteral("Email failed")}));
    EXPECT_EQ(texts.mid(2, 9), MailResultTexts());
    EXPECT_EQ(texts.mid(11), (QStringList{QStringLiteral("Plendo Session Report:"),
                                          QStringLiteral("Attached is a summary of our occlusion discussion."),
                                          QStringLiteral("Sincerely,")}));
    for (const QString &t : texts)
        EXPECT_FALSE(t.isEmpty() || t.contains(QStringLiteral("MAPI"))) << t.toStdString();
}

namespace {

// The session title's label as it would lay its text out: rich text drops tags and hides scripts.
int TitleWidth(const TfSessionReport &w)
{
    return w.lTitle->sizeHint().width();
}

QString Html(const QString &file)
{
    return QString::fromUtf8(testsupport::readFile(file));
}

} // namespace

// Notes come from merge files, shared files and session files: only web and mail links stay links,
// in the PDF (link annotations) and in the HTML; the others print as their text.
TEST(ReportExport, OnlyWebAndMailLinksStayLinks)
{
    auto link = [](const char *target, const char *text) {
        return QStringLiteral("{\\field{\\*\\fldinst HYPERLINK \"%1\"}{\\fldrslt %2}} ")
            .arg(QString::fromLatin1(target), QString::fromLatin1(text));
    };
    const QString notes = QStringLiteral("{\\rtf1\\ansi ") + link("javascript:alert(1)", "Script link") +
                          link("  JaVaScRiPt:alert(2)", "Shouting link") + link("file:///etc/passwd", "File link") +
                          link("other.html", "Relative link") + link("https://example.org/care?a=1&b=2", "Web link") +
                          link("mailto:clinic@example.org", "Mail link") +
                          link("mailto:clinic@example.org?subject=Visit&ATTACH=/etc/hostname&bcc=x@y.org&%61ttach=/etc/passwd",
                               "Mail link with fields") + QStringLiteral("\\par}");
    ReportFixture f(QStringLiteral("<MOVIE DISPLAYNAME=\"Linked\" NOTES=\"%1\"/>").arg(notes.toHtmlEscaped()));
    TfSessionReport &w = f.Shown();

    const QString pdf = f.File(QStringLiteral("l.pdf"));
    ASSERT_TRUE(w.GenerateReport(pdf, false));
    QStringList uris;
    static const QRegularExpression uri(QStringLiteral("/URI \\(([^)]*)\\)"));
    for (auto it = uri.globalMatch(QString::fromLatin1(testsupport::readFile(pdf))); it.hasNext();)
        uris << it.next().captured(1);
    uris.sort();
    uris.removeDuplicates(); // a link broken over two lines has an annotation on each
    EXPECT_EQ(uris, (QStringList{QStringLiteral("https://example.org/care?a=1&b=2"), QStringLiteral("mailto:clinic@example.org"),
                                 QStringLiteral("mailto:clinic@example.org?subject=Visit")}));
    const QString text = PdfText(pdf);
    for (const char *words : {"Script link", "Shouting link", "File link", "Relative link", "Web link", "Mail link"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(words))) << words;

    const QString file = f.File(QStringLiteral("l.html"));
    ASSERT_TRUE(w.GenerateReport(file, false));
    const QString html = Html(file);
    QStringList hrefs;
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    for (auto it = href.globalMatch(html); it.hasNext();)
        hrefs << it.next().captured(1);
    hrefs.sort();
    EXPECT_EQ(hrefs, (QStringList{QStringLiteral("https://example.org/care?a=1&amp;b=2"), QStringLiteral("mailto:clinic@example.org"),
                                  QStringLiteral("mailto:clinic@example.org?subject=Visit")}));
    EXPECT_FALSE(html.contains(QLatin1String("javascript"), Qt::CaseInsensitive));
    for (const char *words : {"Script link", "File link", "Relative link"})
        EXPECT_TRUE(html.contains(QString::fromLatin1(words))) << words;
}

// The HTML report is one page as tall as its content, the footer right after the last row; pictures
// inside notes are inside the file. Read back by Qt's HTML reader, every picture resolves.
TEST(ReportExport, HtmlFooterFollowsTheRowsAndNotePicturesAreInside)
{
    const QByteArray png = testsupport::pngBytes(Qt::green, 160, 120);
    const QString note = QStringLiteral("{\\rtf1\\ansi Before {\\pict\\pngblip\\picw160\\pich120 %1} after.\\par}")
                             .arg(QString::fromLatin1(png.toHex()));
    ReportFixture f(kItems + QStringLiteral("<IMAGE DISPLAYNAME=\"With a picture\" NOTES=\"%1\"/>").arg(note));
    TfSessionReport &w = f.Shown();
    const QString file = f.File(QStringLiteral("f.html"));
    ASSERT_TRUE(w.GenerateReport(file, false));
    const QString html = Html(file);

    static const QRegularExpression page(QStringLiteral("class=\"page\" style=\"width:[\\d.]+px;height:([\\d.]+)px;padding:([\\d.]+)px"));
    const auto p = page.match(html);
    ASSERT_TRUE(p.hasMatch());
    const double height = p.captured(1).toDouble(), margin = p.captured(2).toDouble();
    static const QRegularExpression band(QStringLiteral("class=\"band\" style=\"top:([\\d.]+)px;width:[\\d.]+px;height:([\\d.]+)px"));
    std::vector<std::pair<double, double>> bands; // top, height
    for (auto it = band.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        bands.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    ASSERT_GE(bands.size(), 6u);
    double rowsEnd = 0;
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        rowsEnd = std::max(rowsEnd, bands[i].first + bands[i].second);
    // The footer is the page's last band: it starts where the rest ends, and the page ends with it.
    EXPECT_NEAR(bands.back().first, rowsEnd, 0.2);
    EXPECT_NEAR(height + margin, bands.back().first + bands.back().second, 0.2);
    EXPECT_LT(height, 2000) << "a few rows, not the paginator's 10 km";
    EXPECT_TRUE(html.mid(html.lastIndexOf(QLatin1String("class=\"band\""))).contains(QLatin1String("Page")));

    EXPECT_FALSE(html.contains(QLatin1String("rtfpict:")));
    QTextDocument doc;
    doc.setHtml(html);
    int pictures = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                EXPECT_FALSE(image.isNull()) << name.left(60).toStdString();
                if (!image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(Qt::green))
                    ++pictures;
            }
    EXPECT_EQ(pictures, 1) << "the note's picture";
    doc.setTextWidth(800);
    QImage shot(800, int(doc.size().height()), QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    doc.drawContents(&painter);
    painter.end();
    shot.save(Shots() + QStringLiteral("/session-report-html-qt.png"));
    // The file itself, to open in a browser.
    QFile::remove(Shots() + QStringLiteral("/session-report.html"));
    QFile::copy(file, Shots() + QStringLiteral("/session-report.html"));
}

// The save dialog's chosen format gives a name typed without an extension its extension.
TEST(ReportExport, SaveDialogFilterGivesTheSuffix)
{
    struct Case {
        int filter; // 0 PDF, 1 HTML
        const char *file;
        const char *starts;
    } const cases[] = {{1, "Typed name.html", "<!DOCTYPE html>"}, {0, "Typed name.pdf", "%PDF"}};
    for (const Case &c : cases) {
        ReportFixture f(kItems);
        f.window->saveDir = f.tmp.path() + u'/';
        QList<std::pair<QString, QString>> messages;
        f.window->Host.Message = [&](const QString &text, const QString &caption) { messages.append({text, caption}); };
        TfSessionReport &w = f.Shown();
        bool typed = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || typed)
                return;
            typed = true;
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(types && name);
            // As the user does: the format from the list, then the name typed over the one offered.
            if (c.filter == 1)
                QTest::keyClick(types, Qt::Key_Down);
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Typed name"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        driver.start(20);
        w.aSave->trigger();
        driver.stop();
        ASSERT_TRUE(typed) << c.file;
        EXPECT_TRUE(messages.isEmpty()) << c.file;
        EXPECT_TRUE(testsupport::readFile(f.File(QString::fromLatin1(c.file))).startsWith(c.starts)) << c.file;
        EXPECT_EQ(QDir(f.tmp.path()).entryList({QStringLiteral("Typed*")}), QStringList{QString::fromLatin1(c.file)});
    }
}

// A title longer than a file name may be: the offered name is cut to what the file system takes
// (keeping the caption and room for ".html"), so saving it works in both formats; the title in the
// report is cut at 50 characters between whole characters; a save that fails says why.
TEST(ReportExport, LongTitlesSaveAndFailuresSayWhy)
{
    struct Case {
        const char *name;
        QString title;
    } const cases[] = {
        {"300 letters", QString(300, u'T')},
        {"80 CJK letters", QString(80, QChar(0x8A3A))},
        {"emoji at the cut", QString(49, u'x') + QStringLiteral("\U0001F600 and more words after the emoji")},
        {"80 emoji", QString(80, QChar()).replace(QChar(), QStringLiteral("\U0001F600"))},
    };
    for (const Case &c : cases) {
        ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"%1\"/><MOVIE DISPLAYNAME=\"Brushing\"/>")
                            .arg(c.title.toHtmlEscaped()));
        f.window->saveDir = f.tmp.path() + u'/';
        QList<std::pair<QString, QString>> messages;
        f.window->Host.Message = [&](const QString &text, const QString &caption) { messages.append({text, caption}); };
        QString offered;
        f.window->Host.ChooseSaveFile = [&](const QString &folder, const QString &name) {
            offered = name;
            return folder + name;
        };
        TfSessionReport &w = f.Shown();
        w.aSave->trigger();
        EXPECT_TRUE(messages.isEmpty()) << c.name << ": " << messages.value(0).first.toStdString();
        EXPECT_TRUE(offered.endsWith(QStringLiteral(" Plendo Session Report.pdf"))) << c.name;
        EXPECT_LE(offered.toUtf8().size() + 1, 255) << c.name << ": no room for .html";
        EXPECT_TRUE(testsupport::readFile(f.File(offered)).startsWith("%PDF")) << c.name;
        QString html = offered;
        html.replace(html.size() - 3, 3, QStringLiteral("html"));
        ASSERT_TRUE(w.GenerateReport(f.File(html), false)) << c.name << ": " << w.LastError().toStdString();

        // Whole characters in both files.
        EXPECT_FALSE(PdfText(f.File(offered)).contains(QChar(0xFFFD))) << c.name;
        const QString page = Html(f.File(html));
        EXPECT_FALSE(page.contains(QChar(0xFFFD)) || page.contains(QLatin1String("x?"))) << c.name;
        if (c.title.startsWith(u'x')) {
            EXPECT_TRUE(page.contains(QString(49, u'x') + u'<')) << c.name << ": the cut ends before the emoji";
        }
    }

    ReportFixture f(kItems);
    QList<std::pair<QString, QString>> messages;
    f.window->Host.Message = [&](const QString &text, const QString &caption) { messages.append({text, caption}); };
    f.window->Host.ChooseSaveFile = [&](const QString &, const QString &) { return f.File(QStringLiteral("missing/r.pdf")); };
    f.Shown().aSave->trigger();
    ASSERT_EQ(messages.size(), 1);
    // The file and the reason (the system's words for a missing folder).
    const QString head = QStringLiteral("The report could not be saved.\r\n%1\r\n").arg(f.File(QStringLiteral("missing/r.pdf")));
    EXPECT_TRUE(messages[0].first.startsWith(head)) << messages[0].first.toStdString();
    EXPECT_GT(messages[0].first.size(), head.size() + 5) << messages[0].first.toStdString();
}

// A disk that fills up while the report is saved: the system's reason, and the old file stays.
// (A file size limit plays the full disk: the write that reaches it comes back short.)
TEST(ReportExport, FullDiskSaysWhyAndKeepsTheOldFile)
{
    for (const char *name : {"old.pdf", "old.html"}) {
        ReportFixture f(kItems);
        const QString path = f.File(QString::fromLatin1(name));
        ASSERT_TRUE(testsupport::writeFile(path, "the old report"));
        QList<std::pair<QString, QString>> messages;
        f.window->Host.Message = [&](const QString &text, const QString &caption) { messages.append({text, caption}); };
        f.window->Host.ChooseSaveFile = [&](const QString &, const QString &) { return path; };
        TfSessionReport &w = f.Shown();
        {
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.active);
            w.aSave->trigger();
        }
        ASSERT_EQ(messages.size(), 1) << name;
        EXPECT_EQ(messages[0].first.toStdString(),
                  QStringLiteral("The report could not be saved.\r\n%1\r\n%2").arg(path, FileSizeLimit::Reason()).toStdString())
            << name;
        EXPECT_EQ(testsupport::readFile(path), QByteArray("the old report")) << name;
        EXPECT_EQ(QDir(f.tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(name)}) << name;
        // With room again the same window saves.
        messages.clear();
        w.aSave->trigger();
        EXPECT_TRUE(messages.isEmpty()) << name;
        EXPECT_NE(testsupport::readFile(path), QByteArray("the old report")) << name;
    }
}

// The session title is the user's text: shown as typed, never read as markup.
TEST(ReportExport, TitleIsPlainText)
{
    const QString title = QStringLiteral("<b>Bold</b> &amp; <script>hidden</script>");
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"%1\"/>").arg(title.toHtmlEscaped()));
    TfSessionReport &w = f.Shown();
    EXPECT_EQ(w.lTitle->text(), title);
    EXPECT_GE(TitleWidth(w), QFontMetrics(w.lTitle->font()).horizontalAdvance(title));
}

// A title longer than its room ends in an ellipsis, with the whole title as the label's tip; the
// report's file name keeps the whole title. A title that fits keeps the label's own hint.
TEST(ReportWindow, ALongTitleIsElidedWithTheWholeTitleAsTip)
{
    const QString title = QStringLiteral("Follow-up with Alexandra Konstantinopoulou-Richardson about the crowns of the "
                                         "lower left molars and the night guard");
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"%1\"/>").arg(title));
    TfSessionReport &w = f.Shown();
    QLabel *label = w.lTitle;
    ASSERT_GT(QFontMetrics(label->font()).horizontalAdvance(title), label->contentsRect().width()) << "the title must not fit";
    EXPECT_EQ(label->text(), title);
    EXPECT_EQ(label->toolTip(), title);
    EXPECT_LE(label->mapTo(&w, QPoint(label->width(), 0)).x(), w.width()) << "the label runs past the window";
    EXPECT_TRUE(w.PlendoReportFilename().startsWith(title)) << w.PlendoReportFilename().toStdString();

    // Painted as a label of the same place shows the title cut with an ellipsis.
    auto *expected = new QLabel(label->parentWidget());
    expected->setTextFormat(Qt::PlainText);
    expected->setFont(label->font());
    expected->setText(QFontMetrics(label->font()).elidedText(title, Qt::ElideRight, label->contentsRect().width()));
    ASSERT_TRUE(expected->text().endsWith(QChar(0x2026)));
    expected->setGeometry(label->geometry());
    expected->show();
    EXPECT_TRUE(label->grab().toImage() == expected->grab().toImage());
    w.grab().save(Shot("report_long_title"));
    delete expected;

    ReportFixture shortTitle(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Check-up\"/>"));
    EXPECT_EQ(shortTitle.Shown().lTitle->toolTip(), QStringLiteral("Name of this session report"));
}

// A title that reads as markup (a session file can bring one) is shown in the tip as it stands:
// Qt would otherwise load the picture it names with a reader of its own.
TEST(ReportWindow, ATitleThatReadsAsMarkupIsItsTipAsItStands)
{
    const QString title = QStringLiteral("<img src=\"/dev/zero\"> Follow-up with Alexandra Konstantinopoulou-Richardson about "
                                         "the crowns of the lower left molars and the night guard");
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"%1\"/>").arg(title.toHtmlEscaped()));
    QLabel *label = f.Shown().lTitle;
    ASSERT_EQ(label->text(), title);
    const QString tip = label->toolTip();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText(), title);
}

// Every Alt+letter of the window belongs to one control; Alt+C opens the configuration.
TEST(ReportWindow, EachMnemonicOnce)
{
    ReportFixture f(kItems);
    int configured = 0;
    f.window->Host.ShowConfig = [&](TfSessionReportConfig &) { ++configured; };
    TfSessionReport &w = f.Shown();
    QMap<QString, QString> owners; // key -> the control's text
    auto take = [&](const QString &text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            return;
        const QString name = key.toString();
        EXPECT_FALSE(owners.contains(name)) << name.toStdString() << ": \"" << owners.value(name).toStdString() << "\" and \""
                                            << text.toStdString() << "\"";
        owners.insert(name, text);
    };
    for (const QAbstractButton *b : w.findChildren<QAbstractButton *>())
        take(b->text());
    for (const QLabel *l : w.findChildren<QLabel *>())
        if (l->buddy())
            take(l->text());
    EXPECT_EQ(owners.value(QStringLiteral("Alt+C")), w.aConfigureReport->text());
    EXPECT_GE(owners.size(), 5) << "preview, save, e-mail, configure and close each have a letter";

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return configured == 1; }));
    EXPECT_TRUE(w.isVisible());
}

namespace {

// The pages of a PDF that hold the text (1-based), read page by page.
QList<int> PagesWith(const QString &pdf, const QString &text)
{
    QList<int> pages;
    const int count = PdfInfo(pdf, QStringLiteral("Pages")).toInt();
    for (int p = 1; p <= count; ++p) {
        QString out;
        EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                                                         QString::number(p), pdf, QStringLiteral("-")},
                                          &out),
                  0);
        if (out.contains(text))
            pages << p;
    }
    return pages;
}

} // namespace

// A note whose picture is taller than a page (416 by 4016 pixels) after its first words: the row's
// type, name and first words start on one page, and the picture goes on from there, cut where the
// pages end. Rows before it leave it more or less room on its first page.
TEST(ReportExport, ARowsNameStaysWithTheStartOfItsRow)
{
    const QString note = QStringLiteral("{\\rtf1\\ansi before\\par{\\pict\\pngblip\\picw416\\pich4016 %1}\\par after\\par}")
                             .arg(QString::fromLatin1(testsupport::pngBytes(QColor(0, 0, 255), 416, 4016).toHex()));
    const QString tallRow = QStringLiteral("<MOVIE DISPLAYNAME=\"Tall picture row\" NOTES=\"%1\"/>").arg(note.toHtmlEscaped());
    // A row of a few note lines before it.
    auto rowsBefore = [](int count, int lines) {
        QString rows;
        for (int i = 1; i <= count; ++i) {
            QString text;
            for (int k = 1; k <= lines; ++k)
                text += QStringLiteral("Line %1 of note %2\\par ").arg(k).arg(i);
            rows += QStringLiteral("<IMAGE DISPLAYNAME=\"Row %1\" NOTES=\"%2\"/>")
                        .arg(i)
                        .arg(QStringLiteral("{\\rtf1\\ansi %1}").arg(text).toHtmlEscaped());
        }
        return rows;
    };
    struct Case {
        const char *name;
        int rows, lines;
    } const cases[] = {
        {"first row", 0, 0}, {"after one row", 1, 0}, {"after two rows", 2, 0},
        {"after three rows", 3, 0}, {"after two long notes", 2, 19}, {"after a longer note", 1, 33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Tall\"/>") + rowsBefore(c.rows, c.lines) + tallRow);
        TfSessionReport &w = f.Shown();
        const QString pdf = f.File(QStringLiteral("tall.pdf"));
        ASSERT_TRUE(w.GenerateReport(pdf, false)) << w.LastError().toStdString();
        const QList<int> start = PagesWith(pdf, QStringLiteral("Animation"));
        ASSERT_EQ(start.size(), 1);
        EXPECT_EQ(PagesWith(pdf, QStringLiteral("Tall picture row")), start);
        EXPECT_EQ(PagesWith(pdf, QStringLiteral("before")), start);
        // The picture begins on that page too: no page holds the row's start alone.
        const QString page = f.File(QStringLiteral("start"));
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("pdftoppm"),
                                          {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QString::number(start[0]),
                                           QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, page}),
                  0);
        const QImage image(page + QStringLiteral(".png"));
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                blue += px.blue() > 200 && px.red() < 60 && px.green() < 60 ? 1 : 0;
            }
        EXPECT_GT(blue, 100) << "the picture does not start on the row's page";
        EXPECT_EQ(PagesWith(pdf, QStringLiteral("after")).size(), 1);
        if (c.rows == 0) {
            const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
            QDir().mkpath(shots);
            QFile::remove(shots + QStringLiteral("/report-tall-note-row.png"));
            EXPECT_TRUE(QFile::copy(page + QStringLiteral(".png"), shots + QStringLiteral("/report-tall-note-row.png")));
        }
    }
}
