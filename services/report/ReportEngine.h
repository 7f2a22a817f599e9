#pragma once
// The band report engine: a design (pages, bands, objects) filled from XML datasets, laid out into
// prepared pages and painted with QPainter on a PDF writer, a printer or a preview. GUI thread
// (fonts and text layout need the application object).
//
// Template format (our own XML; lengths in millimetres, decimal point; tags and attributes ignore
// ASCII case; "Name" identifies an object for FindObject):
//
//   <Report>
//     <Page Name="Page1" Width="210" Height="279" MarginLeft="10" MarginTop="10"
//           MarginRight="10" MarginBottom="10">
//       <Band Kind="ReportTitle|PageHeader|MasterData|ReportSummary|PageFooter" Name=".." Height=".."
//             DataSet="Data" (MasterData: the data source it repeats over)
//             KeepTogether="1" AllowSplit="1">
//         <Memo Name Left Top Width Height Text="Page [Page#] of [TotalPages#], [Heading.&quot;X&quot;]"
//               Font="Arial" FontSize="10" Bold="1" Italic="1" FontColor="$00BBGGRR" Align="Left|Center|Right"
//               WordWrap="1" Stretch="1"/>
//         <Picture Name Left Top Width Height DataField="Data.IMAGE" (a blob: the picture's bytes)
//                  File="[Heading.&quot;CFG_LOGOFILE&quot;]" (a file path) Center="1"/>
//         <Rich Name Left Top Width Height DataField="Heading.INTRODUCTION" Stretch="1"/>
//         <Shape Name Left Top Width Height Fill="$00BBGGRR" Frame="0" FrameColor=".."/>
//       </Band>
//     </Page>
//   </Report>
//
// Texts: "[Source."FIELD"]" or "[Source.FIELD]" is the field's value in the source's current row;
// "[Page#]" and "[TotalPages#]" are filled in when the pages are painted, after the whole report is
// laid out. Colours are the program's colour texts ("$00BBGGRR", "clRed"). Pictures keep their aspect
// inside their box; a stretching object (rich text always, a memo with Stretch) grows its band, and
// objects under it move down with it (a picture without data takes no room). Elements this format
// does not know are skipped and listed in LoadWarnings(); a text that does not parse or has no page
// leaves the design as it was.
//
// Layout: a page holds the report title (first page), the page header, the data bands, the summary
// and, at the bottom, the page footer. A band that does not fit on the rest of a page moves to the
// next; one taller than a whole page is split at a height where no text line, picture or memo is
// cut (between text lines of its rich texts). A picture inside a rich text is never wider than its
// line (a wider one is scaled down), so it is cut only when it is taller than a page: then where
// each page ends. The first part of a split band holds the band's memos that stand where the design
// puts them (a row's type and name stay with the start of the row); a page without room for them
// leaves the band to the next.
// Links inside rich texts stay links only when they are http, https or mailto links.
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QIODevice;
class QPaintDevice;
class QPainter;
class QPagedPaintDevice;
class TStream;
class TXMLDataset;
class TXMLElement;

enum class TReportObjectKind { Memo, Picture, Rich, Shape };
enum class TReportBandKind { ReportTitle, PageHeader, MasterData, ReportSummary, PageFooter };

struct TReportObject {
    TReportObjectKind Kind = TReportObjectKind::Memo;
    QString Name;
    QRectF Bounds; // millimetres inside the band
    QString Text;  // memo text, or a picture's file path expression
    QString DataField; // "Source.FIELD" for pictures and rich text
    QString FontName = QStringLiteral("Arial");
    double FontSize = 10;
    bool Bold = false;
    bool Italic = false;
    QColor FontColor = Qt::black;
    Qt::Alignment Align = Qt::AlignLeft;
    bool WordWrap = true;
    bool Stretch = false;
    bool Center = false;
    QColor Fill = Qt::transparent;
    bool Frame = true;
    QColor FrameColor = Qt::black;

    void SetFillColor(const QColor &c) { Fill = c; }
    void SetFontColor(const QColor &c) { FontColor = c; }
};

struct TReportBand {
    TReportBandKind Kind = TReportBandKind::MasterData;
    QString Name;
    double Height = 0; // millimetres
    QString DataSet;
    bool KeepTogether = true;
    bool AllowSplit = true;
    std::vector<TReportObject> Objects;
};

struct TReportPage {
    QString Name;
    double PaperWidth = 210, PaperHeight = 297; // millimetres
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
    std::vector<TReportBand> Bands;
    const TReportBand *FindBand(TReportBandKind kind) const;
};

struct TReportDesign {
    std::vector<TReportPage> Pages;
};

struct TPreparedPage;

class TReport {
public:
    TReport();
    ~TReport();
    TReport(const TReport &) = delete;
    TReport &operator=(const TReport &) = delete;

    // Reads a template; false (design unchanged, the reason in LoadError) when it does not parse.
    bool LoadFromBytes(const QByteArray &bytes);
    bool LoadFromStream(TStream &stream);
    QString LoadError() const { return fLoadError; }
    // Elements skipped by the last load (also written to the log).
    QStringList LoadWarnings() const { return fLoadWarnings; }
    const TReportDesign &Design() const { return fDesign; }

    // The first object of that name on any page, or nullptr.
    TReportObject *FindObject(const QString &name);
    int PageCount() const { return int(fDesign.Pages.size()); }
    TReportPage *Page(int index);
    void SetPaperHeight(int pageIndex, double millimetres);

    // The sources the texts name ("Heading", "Data"); not owned.
    void SetDataSource(const QString &name, TXMLDataset *dataset);

    // Lays the report out anew (the last prepared pages are dropped). False when it failed, the
    // reason in PrepareError.
    bool PrepareReport();
    QString PrepareError() const { return fPrepareError; }
    int PreparedPageCount() const { return int(fPrepared.size()); }
    // The paper size in millimetres of a prepared page.
    QSizeF PreparedPageSize(int index) const;
    // Paints one prepared page with its top left at the painter's origin, dpi device pixels an inch.
    // Every output paints its pages through here, one page at a time: the page's pictures are read
    // and decoded for it (at their printed size, 200 dpi, or at dpi where that is less, as on a
    // screen) and its texts laid out again, and all of it is dropped when the page is done.
    void PaintPage(QPainter &painter, int index, double dpi) const;
    // Paints every prepared page on a paged device (printer, PDF writer), one page each.
    bool Print(QPagedPaintDevice &device);
    // Paints the pages listed (0-based), in that order, one device page each: a printer's range,
    // page order and copies. False when the list is empty or names a page the report does not have.
    bool Print(QPagedPaintDevice &device, const std::vector<int> &pages);
    // Writes the prepared pages as PDF 1.6 through a temporary file renamed over the target.
    bool ExportPdf(const QString &fileName, const QString &title, QString *error = nullptr);
    // Writes the prepared pages as one HTML file of fixed width: every object placed where it is
    // printed, texts escaped, rich texts as HTML, pictures (also those inside rich texts) inside the
    // file as data at the size they are stored at in the PDF (200 dpi), a JPEG as JPEG and any other
    // picture as PNG. A page is as tall as its content, with the page footer right after it. The
    // file is written as it is made, one object at a time, through a temporary file renamed over the
    // target.
    bool ExportHtml(const QString &fileName, const QString &title, QString *error = nullptr);

private:
    TReportDesign fDesign;
    QString fLoadError;
    QStringList fLoadWarnings;
    QString fPrepareError;
    std::map<QString, TXMLDataset *> fSources; // keys upper case
    std::vector<std::unique_ptr<TPreparedPage>> fPrepared;

    friend class TReportLayout;
};

// Reads a design from template text; throws std::runtime_error with the reason. Unknown elements
// are appended to warnings.
TReportDesign ReadReportDesign(const QByteArray &bytes, QStringList &warnings);
