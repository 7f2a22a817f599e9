// Paths the report's data names (the logo of the configuration, an item's picture) come from the
// user file, a merge file or another workstation's shared file: each reader opens them only as a
// regular file of bounded size. A FIFO, /dev/zero or a file of gigabytes under such a name never
// blocks, floods or stalls the report: it is left out and the report is written. Pictures that
// pasted HTML names in the print footer load only through the guarded loader, and stored ones show
// again.
#include <sys/stat.h>

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "CraftedPng.h"
#include "FifoWatchdog.h"
#include "PlacedFile.h"
#include "QuilImageFiles.h"
#include "ReportFixture.h"
#include "SessionReportConfig.h"

namespace {

struct Source {
    const char *what;
    std::function<bool(const QString &path)> make;
    bool shown; // a picture that is printed
};

const QByteArray &Png()
{
    static const QByteArray png = testsupport::pngBytes(Qt::darkGreen, 120, 60);
    return png;
}

const Source kSources[] = {
    {"a PNG", [](const QString &p) { return testsupport::writeFile(p, Png()); }, true},
    {"a FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, false},
    {"a link to /dev/zero", [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, false},
    // A picture's bytes at the start of a file beyond the cap (sparse: no disk space taken).
    {"a file beyond the size cap",
     [](const QString &p) {
         QFile f(p);
         return f.open(QIODevice::WriteOnly) && f.write(Png()) == Png().size() && f.resize(kPlacedFileCap + 1);
     },
     false},
};

struct Reader {
    const char *what;
    // Reads the path as the program does; false when the read failed as a whole.
    std::function<bool(const QString &path, ReportFixture &f, int &pictures)> read;
};

bool SavedPdf(ReportFixture &f, int &pictures)
{
    const QString pdf = f.File(QStringLiteral("report.pdf"));
    QFile::remove(pdf);
    if (!f.Shown().GenerateReport(pdf, false))
        return false;
    pictures = PdfPictures(pdf);
    return true;
}

const Reader kReaders[] = {
    {"the configured logo (CFG_LOGOFILE)",
     [](const QString &path, ReportFixture &f, int &pictures) {
         f.config->SetAttribute(QStringLiteral("CFG_LOGOTYPE"), QStringLiteral("0"));
         f.config->SetAttribute(QStringLiteral("CFG_LOGOFILE"), path);
         return SavedPdf(f, pictures);
     }},
    {"an item's picture (IMAGEFILE)",
     [](const QString &path, ReportFixture &f, int &pictures) {
         f.session->Element(1)->SetAttribute(QStringLiteral("PICTURE"), path);
         return SavedPdf(f, pictures);
     }},
    {"the configuration's logo picture",
     [](const QString &path, ReportFixture &f, int &pictures) {
         f.config->SetAttribute(QStringLiteral("CFG_LOGOTYPE"), QStringLiteral("0"));
         f.config->SetAttribute(QStringLiteral("CFG_LOGOFILE"), path);
         TfSessionReportConfig dialog;
         dialog.SessionConfigXML = f.config.get();
         dialog.BaseDir = f.File(QStringLiteral("base/"));
         dialog.LoadControls(false);
         pictures = dialog.DisplayedLogo() == path ? 1 : 0;
         return true;
     }},
};

} // namespace

TEST(ReportSources, PathsFromTheReportsDataAreReadOnlyAsRegularFilesOfBoundedSize)
{
    // As the program runs, with its content files open (which a path the disk refuses is looked
    // for in), and without them.
    for (const bool contentFiles : {false, true})
    for (const Reader &reader : kReaders)
        for (const Source &source : kSources) {
            SCOPED_TRACE(std::string(reader.what) + ", " + source.what + (contentFiles ? ", content files open" : ""));
            TQuilImageFiles files;
            GlobalImageFiles = contentFiles ? &files : nullptr;
            const auto closed = qScopeGuard([] { GlobalImageFiles = nullptr; });
            ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Sources\"/><IMAGE DISPLAYNAME=\"Photo\"/>"));
            const QString path = f.File(QStringLiteral("logo.png"));
            ASSERT_TRUE(source.make(path));
            FifoWatchdog dog(path);
            int pictures = -1;
            EXPECT_TRUE(reader.read(path, f, pictures)) << f.window->LastError().toStdString();
            EXPECT_FALSE(dog.Rescued()) << "the read blocked";
            EXPECT_EQ(pictures, source.shown ? 1 : 0);
            // Left as it was.
            EXPECT_TRUE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        }
}

namespace {

// The pictures of a document: their names with whether each shows.
QList<std::pair<QString, bool>> ShownPictures(QTextDocument &doc)
{
    QList<std::pair<QString, bool>> pictures;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(name));
                const bool shows = (res.userType() == QMetaType::QPixmap && !res.value<QPixmap>().isNull())
                                   || (res.userType() == QMetaType::QImage && !res.value<QImage>().isNull());
                pictures.append({name, shows});
            }
    return pictures;
}

} // namespace

// HTML pasted into the print footer: pictures of /dev/zero, a FIFO and one of 7900 x 7900 pixels are
// left out and the user is told why; a good one is kept. Stored, the footer shows its picture again
// in the next window and in the configuration's preview, and is written back unchanged.
TEST(ReportSources, FooterPicturesPastedAreGuardedAndStoredOnesShowAgain)
{
    ReportFixture f(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Footer\"/>"));
    const QString good = f.File(QStringLiteral("stamp.png"));
    const QString large = f.File(QStringLiteral("large.png"));
    const QString fifo = f.File(QStringLiteral("picture.fifo"));
    ASSERT_TRUE(testsupport::writeFile(good, testsupport::pngBytes(Qt::darkCyan, 160, 80)));
    ASSERT_TRUE(testsupport::writeFile(large, testsupport::PngWithHeader(7900, 7900, QByteArray(64, '\0'))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QStringList told;
    f.window->Host.Message = [&](const QString &text, const QString &caption) { told << caption + u'|' + text; };
    TfSessionReport &w = f.Shown();

    auto img = [](const QString &src) { return QStringLiteral("<p><img src=\"%1\"></p>").arg(src); };
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("Dr Footer"));
    mime->setHtml(QStringLiteral("<p>Dr Footer</p>") + img(QStringLiteral("file:///dev/zero")) + img(QUrl::fromLocalFile(fifo).toString()) +
                  img(QUrl::fromLocalFile(large).toString()) + img(QUrl::fromLocalFile(good).toString()));
    QApplication::clipboard()->setMimeData(mime);
    {
        FifoWatchdog dog(fifo);
        w.reContactPrint->setFocus();
        w.reContactPrint->paste();
        EXPECT_FALSE(dog.Rescued()) << "the paste blocked on the FIFO";
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Plendo Session Report|"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("A picture was left out of the contact footer: it could not be read as a picture.")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("A picture of 7900 x 7900 pixels was left out of the contact footer"))) << told[0].toStdString();
    const auto pasted = ShownPictures(*w.reContactPrint->document());
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_TRUE(pasted[0].second);
    w.accept();
    const QString stored = w.contactPDFString;
    EXPECT_EQ(stored.count(QStringLiteral("\\pict")), 1);
    EXPECT_LT(stored.size(), 20000) << "a picture of 160 x 80, not a decoded 7900 x 7900 one";

    // The next window and the configuration's preview show it and keep it as it was stored.
    ReportFixture again(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Footer\"/>"));
    again.window->contactPDFString = stored;
    TfSessionReport &next = again.Shown();
    const auto shown = ShownPictures(*next.reContactPrint->document());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].second) << "the stored picture shows";
    EXPECT_TRUE(next.reContactPrint->toPlainText().contains(QStringLiteral("Dr Footer")));
    TfSessionReportConfig config;
    config.Contact = stored;
    config.show();
    const auto previewed = ShownPictures(*config.reContact->document());
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_TRUE(previewed[0].second) << "the configuration's preview shows it";
    next.accept();
    EXPECT_EQ(next.contactPDFString, stored) << "kept";
}
