// The report's files: PDF and HTML by the extension in any letter case, escaping, the design's
// pages after an HTML export, the preview and the window's screenshots.
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "ReportEngine.h"
#include "ReportFixture.h"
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

TEST(ReportExport, HtmlPicturesInsideTheFile)
{
    ReportFixture f(QStringLiteral("<IMAGE DISPLAYNAME=\"P\"/>"));
    const QString png = f.File(QStringLiteral("p.png"));
    ASSERT_TRUE(testsupport::writeFile(png, testsupport::pngBytes(Qt::red, 120, 90)));
    f.session->Element(0)->SetAttribute(QStringLiteral("PICTURE"), png);
    TfSessionReport &w = f.Shown();
    const QString file = f.File(QStringLiteral("p.html"));
    ASSERT_TRUE(w.GenerateReport(file, false));
    EXPECT_TRUE(testsupport::readFile(file).contains("src=\"data:image/png;base64,"));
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
    f.window->Host.ShowPreview = [&](QPrintPreviewDialog &dialog) {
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
    ASSERT_EQ(texts.size(), 17);
    EXPECT_EQ(texts.first(), QStringLiteral("Email cancelled"));
    EXPECT_EQ(texts.at(1), QStringLiteral("No email has been sent"));
    EXPECT_EQ(texts.at(13), QStringLiteral("MAPI Error: unknown recipient"));
    EXPECT_EQ(texts.mid(14), (QStringList{QStringLiteral("Plendo Session Report:"),
                                          QStringLiteral("Attached is a summary of our occlusion discussion."),
                                          QStringLiteral("Sincerely,")}));
}
