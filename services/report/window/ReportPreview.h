#pragma once
// The report's preview: its prepared pages one under the other, each drawn when it comes into view
// (the engine paints the page at the screen's resolution, pictures decoded at that resolution) and
// dropped again once it is out of view and a few more pages have been drawn, so that looking through
// a report of a thousand pages holds a few pages, not the report. Zoom (in, out, a percentage, the
// page's width, the whole page), page by page navigation, page setup and printing; printing prints
// what the print dialog says: the range (all pages, from-to, the page in view), the page order and
// the copies, collated or not, when the printer does not make them itself (a PDF file).
//
// Owner: the report window, for one preview; the report stays prepared while it shows. GUI thread.
#include <functional>
#include <vector>

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QPrinter>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPageSetupDialog;
class QPrintDialog;
class TReport;

// The pages a printer is asked for, 0-based, in the order they go out: its range (every page, the
// pages from-to or the page ranges, the current page), its page order, and its copies when it does
// not make them itself (printing to a PDF file): collated, the range once for each copy; not
// collated, each page as often as the copies. Pages the report does not have are left out.
std::vector<int> PrintedPages(const QPrinter &printer, int pageCount, int currentPage);

// The pages in a column, drawn as they come into view.
class TReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TReportPageView(const TReport &report, QWidget *parent = nullptr);

    // 1 is the paper's own size on the screen.
    double Zoom() const { return fZoom; }
    void SetZoom(double zoom);
    enum class TFit { None, Width, Page };
    void SetFit(TFit fit);
    TFit Fit() const { return fFit; }
    // The page most in view (0-based).
    int CurrentPage() const;
    void ShowPage(int index);
    // True when what is in view of the page is drawn at the present zoom.
    bool PageShown(int index) const;
    // How often a page (or a part of one) was drawn: tests and benches.
    int PagesDrawn() const { return fDrawn; }
    // The drawn pages (or parts) held, and their bytes.
    int HeldPages() const { return int(fTiles.size()); }
    qint64 HeldBytes() const;
    // The pages the report has now (after the report was prepared again).
    void Reload();

signals:
    void CurrentPageChanged(int index);
    void ZoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct TTile {
        int page = -1; // drawn at the present zoom: a new zoom forgets every part
        QRect part; // in the page, logical pixels
        QImage image;
    };
    QRectF PageRect(int index) const; // in the column, logical pixels
    QRect VisibleColumn() const;
    std::pair<int, int> PagesIn(const QRect &column) const;
    QRect NeededPart(int index) const;
    const TTile *TileFor(int index, const QRect &part) const;
    void Relayout();
    void ScheduleDrawing();
    void DrawNext();
    void Forget();
    double PixelsPerMm() const;

    const TReport &fReport;
    double fZoom = 1;
    TFit fFit = TFit::Width;
    std::vector<double> fTops; // each page's top in the column at the present zoom
    double fWidth = 0, fHeight = 0;
    std::vector<TTile> fTiles; // most recent last
    bool fScheduled = false;
    int fDrawn = 0;
    int fLastCurrent = -1;
};

class TReportPreview : public QDialog {
    Q_OBJECT
public:
    struct THost {
        // The print dialog and the page setup, by default modal; true when accepted. Tests replace
        // them (the printer is set as the dialog would set it).
        std::function<bool(QPrintDialog &)> ShowPrintDialog;
        std::function<bool(QPageSetupDialog &)> ShowPageSetup;
        // Tells the user why the pages could not be printed.
        std::function<void(const QString &why)> Failed;
    };

    TReportPreview(TReport &report, const QString &title, QWidget *parent = nullptr);
    ~TReportPreview() override;

    THost Host;
    QPrinter &Printer() { return fPrinter; }
    TReportPageView &View() { return *fView; }
    // Asks for the printer and prints; false when cancelled or the pages could not be printed
    // (PrintError says why).
    bool PrintReport();
    QString PrintError() const { return fPrintError; }

    QAction *aPrint = nullptr, *aPageSetup = nullptr, *aFirst = nullptr, *aPrevious = nullptr, *aNext = nullptr,
            *aLast = nullptr, *aZoomIn = nullptr, *aZoomOut = nullptr, *aFitWidth = nullptr, *aFitPage = nullptr;
    QLineEdit *ePage = nullptr;
    QLabel *lPages = nullptr;
    QComboBox *cbZoom = nullptr;

private:
    void PageSetup();
    void ShowCurrent(int index);
    void ShowZoom(double zoom);

    TReport &fReport;
    QPrinter fPrinter{QPrinter::HighResolution};
    TReportPageView *fView = nullptr;
    QString fPrintError;
};
