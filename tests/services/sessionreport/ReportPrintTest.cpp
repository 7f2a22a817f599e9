// The report's preview and printing: pages drawn as they come into view, a few held at a time; the
// print dialog's range, copies, collation and order reach the printed file.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "ReportEngine.h"
#include "ReportFixture.h"
#include "ReportPreview.h"
#include "../../mainwindow/form/FormWait.h"

namespace {

// The fixture's session: count pictures of items, each a plain colour of its own (hue 25 degrees
// apart), 400 by 300.
void UsePictureItems(ReportFixture &f, int count)
{
    QString entries = QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Printed visit\"/>");
    for (int i = 0; i < count; ++i) {
        // Each item gets its own picture file in the fixture's folder, with hue (i * 25) % 360.
        // The hues stay distinct for up to 72 items. For example, item 39 gets 975 % 360 = 255,
        // the colour the preview test looks for on the last page.
        const QString file = f.File(QStringLiteral("p%1.png").arg(i));
        EXPECT_TRUE(testsupport::writeFile(file, testsupport::pngBytes(QColor::fromHsv((i * 25) % 360, 200, 220), 400, 300)));
        entries += QStringLiteral("<IMAGE DISPLAYNAME=\"Item %1\" PICTURE=\"%2\"/>").arg(i).arg(file);
    }
    // The window's SessionXML points at the element that f.session holds, so the fixture must keep
    // that element alive while the window reads it.
    f.session = ElementFromText(QStringLiteral("<SESSION>") + entries + QStringLiteral("</SESSION>"));
    f.window->SessionXML = f.session.get();
}

// The page numbers of a PDF's pages as their footers print them ("Page 2 of 7"), in file order.
QList<int> PrintedPageNumbers(const QString &pdf, int *total = nullptr)
{
    // The extracted text is split on form feeds into one string per PDF page, in file order.
    const QStringList pages = PdfText(pdf).split(u'\f');
    // Matches a footer such as "Page 2 of 7" and captures 2 and 7; \s+ allows extra spaces or line
    // breaks that text extraction may insert.
    static const QRegularExpression number(QStringLiteral("Page\\s+(\\d+)\\s+of\\s+(\\d+)"));
    QList<int> numbers;
    for (const QString &page : pages) {
        const auto m = number.match(page);
        // A page without a footer adds nothing, so the list can be shorter than the file's page
        // count; the dialog test checks the PDF's "Pages" count separately.
        if (!m.hasMatch())
            continue;
        numbers << m.captured(1).toInt();
        // The total is overwritten on every matching page, so the caller gets the total printed on
        // the last footered page.
        if (total)
            *total = m.captured(2).toInt();
    }
    return numbers;
}

template <typename T>
T *Child(QWidget &parent, const char *name)
{
    // A missing child fails the test with its object name but does not stop it, and the pointer
    // returned is then null.
    T *w = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

} // namespace

// The pages a printer is asked for, from what its dialog sets.
TEST(ReportPrint, PagesFromThePrintersRangeOrderAndCopies)
{
    // from and to are 1-based, as the dialog shows them, while pages lists 0-based indices. For
    // example, "2 to 3" gives {1, 2}.
    struct Case {
        const char *name;
        QPrinter::PrintRange range;
        int from, to, copies;
        bool collate, reversed;
        std::vector<int> pages;
    } const cases[] = {
        {"all", QPrinter::AllPages, 0, 0, 1, true, false, {0, 1, 2, 3}},
        {"2 to 3", QPrinter::PageRange, 2, 3, 1, true, false, {1, 2}},
        {"2 to 3, two collated", QPrinter::PageRange, 2, 3, 2, true, false, {1, 2, 1, 2}},
        {"2 to 3, two uncollated", QPrinter::PageRange, 2, 3, 2, false, false, {1, 1, 2, 2}},
        {"2 to 4 last first", QPrinter::PageRange, 2, 4, 1, true, true, {3, 2, 1}},
        {"all last first, two collated", QPrinter::AllPages, 0, 0, 2, true, true, {3, 2, 1, 0, 3, 2, 1, 0}},
        {"the current page", QPrinter::CurrentPage, 0, 0, 1, true, false, {2}},
        {"3 to 9 of 4", QPrinter::PageRange, 3, 9, 1, true, false, {2, 3}},
        {"beyond the report", QPrinter::PageRange, 7, 9, 1, true, false, {}},
    };
    // A new printer per case keeps one case's range, copies and order from reaching the next.
    for (const Case &c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPrintRange(c.range);
        printer.setFromTo(c.from, c.to);
        printer.setCopyCount(c.copies);
        printer.setCollateCopies(c.collate);
        printer.setPageOrder(c.reversed ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
        // PDF output does not handle copies itself, so PrintedPages must repeat the pages. That is
        // why two copies give {1, 2, 1, 2} when collated and {1, 1, 2, 2} when not.
        ASSERT_FALSE(printer.supportsMultipleCopies()) << "a PDF file gets every copy painted";
        // The cases show a four-page report with index 2 in view. "all" gives 0 to 3 and
        // CurrentPage gives {2}. A range past the end is cut to page 3 ("3 to 9" gives {2, 3}),
        // and a range wholly beyond it gives nothing. With LastPageFirst, each collated copy is
        // reversed on its own.
        EXPECT_EQ(PrintedPages(printer, 4, 2), c.pages) << c.name;
    }
}

// Preview/Print, the print button, "Print to File (PDF)" in the print dialog with its options as a
// user sets them: the file holds the pages and copies asked for, in their order.
TEST(ReportPrint, ThePrintDialogsRangeAndCopiesArePrinted)
{
    // Here pages are the numbers the footers print, so they are 1-based. In the current-page case
    // the view shows index 2, which prints as "Page 3", three times.
    struct Case {
        const char *name;
        int from, to, copies;
        bool collate, current;
        QList<int> pages;
    } const cases[] = {
        {"pages 2 to 3", 2, 3, 1, false, false, {2, 3}},
        {"pages 2 to 3, two copies collated", 2, 3, 2, true, false, {2, 3, 2, 3}},
        {"pages 2 to 3, two copies not collated", 2, 3, 2, false, false, {2, 2, 3, 3}},
        {"the page in view, three copies", 0, 0, 3, true, true, {3, 3, 3}},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case keeps the captured messages and the printed file apart. Ten
        // items must fill at least four pages, as checked after the preview closes.
        ReportFixture f{QString()};
        UsePictureItems(f, 10);
        const QString pdf = f.File(QStringLiteral("printed.pdf"));
        int total = 0;
        bool printed = false;
        QList<std::pair<QString, QString>> messages;
        // Messages are collected instead of shown, and a successful print must leave none.
        f.window->Host.Message = [&](const QString &text, const QString &caption) { messages.append({text, caption}); };
        // Everything in this hook runs inside the preview action's trigger below, before it
        // returns.
        f.window->Host.ShowPreview = [&](TReportPreview &preview) {
            total = f.window->Report().PreparedPageCount();
            preview.resize(800, 700);
            preview.show();
            if (c.current) {
                // ShowPage takes a 0-based index, so this is the page whose footer reads 3.
                preview.View().ShowPage(2);
                ASSERT_EQ(preview.View().CurrentPage(), 2);
            }
            // The hook gets the real print dialog and sets its widgets by object name, as a user
            // would. Returning false means the dialog was not accepted.
            preview.Host.ShowPrintDialog = [&](QPrintDialog &dialog) {
                dialog.show();
                auto *printers = Child<QComboBox>(dialog, "printers");
                if (!printers)
                    return false;
                // The last printer entry is taken to be the PDF file printer.
                printers->setCurrentIndex(printers->count() - 1); // "Print to File (PDF)"
                Child<QLineEdit>(dialog, "filename")->setText(pdf);
                if (c.current) {
                    Child<QRadioButton>(dialog, "printCurrentPage")->click();
                } else {
                    Child<QRadioButton>(dialog, "printRange")->click();
                    Child<QSpinBox>(dialog, "from")->setValue(c.from);
                    Child<QSpinBox>(dialog, "to")->setValue(c.to);
                }
                Child<QSpinBox>(dialog, "copies")->setValue(c.copies);
                Child<QCheckBox>(dialog, "collate")->setChecked(c.collate);
                auto *buttons = dialog.findChild<QDialogButtonBox *>();
                if (!buttons)
                    return false;
                buttons->button(QDialogButtonBox::Ok)->click(); // "Print"
                // Clicking Ok accepts the dialog, and the accepted result tells the preview to go
                // on and print.
                return dialog.result() == QDialog::Accepted;
            };
            preview.aPrint->trigger();
            // printed is set only after printing returns. A failed assertion inside this hook ends
            // the lambda early and leaves it false.
            printed = true;
            preview.close();
        };
        f.Shown().aPreview->trigger();
        ASSERT_TRUE(printed) << c.name;
        ASSERT_GE(total, 4) << c.name;
        EXPECT_TRUE(messages.isEmpty()) << c.name;
        int printedTotal = 0;
        EXPECT_EQ(PrintedPageNumbers(pdf, &printedTotal), c.pages) << c.name;
        EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Pages")).toInt(), c.pages.size()) << c.name;
        // Footers number pages within the whole report, so a range still prints "of" the full
        // count.
        EXPECT_EQ(printedTotal, total) << c.name << ": the pages keep their numbers of the whole report";
        EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("595 x 791 pts")) << c.name;
    }
}

// A printer that cannot be written to is told, and nothing else goes wrong.
TEST(ReportPrint, AFailedPrintIsTold)
{
    ReportFixture f{QString()};
    UsePictureItems(f, 2);
    QList<std::pair<QString, QString>> messages;
    f.window->Host.Message = [&](const QString &text, const QString &caption) { messages.append({text, caption}); };
    // The folder does not exist, so the PDF cannot be written.
    const QString pdf = f.File(QStringLiteral("no such folder/printed.pdf"));
    bool result = true;
    f.window->Host.ShowPreview = [&](TReportPreview &preview) {
        // The dialog is skipped and the printer is set directly, and returning true acts as an
        // accepted dialog.
        preview.Host.ShowPrintDialog = [&](QPrintDialog &) {
            preview.Printer().setOutputFormat(QPrinter::PdfFormat);
            preview.Printer().setOutputFileName(pdf);
            return true;
        };
        // PrintReport is called directly, so its result can be checked. It must report false and
        // show exactly one message.
        result = preview.PrintReport();
    };
    f.Shown().aPreview->trigger();
    EXPECT_FALSE(result);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, QStringLiteral("The report could not be printed to %1.").arg(pdf));
    // The caption is the application's title.
    EXPECT_EQ(messages[0].second, QStringLiteral("Plendo Session Report"));
}

// The preview draws the pages in view only; going through the whole report draws each page once
// and holds no more than a few drawn pages; zooming draws again at the new size.
TEST(ReportPrint, ThePreviewDrawsThePagesInViewOnly)
{
    // Forty items are enough for at least 12 pages, so paging through the preview can show that
    // only a few drawn pages are held.
    constexpr int kItems = 40;
    ReportFixture f{QString()};
    UsePictureItems(f, kItems);
    bool shown = false;
    f.window->Host.ShowPreview = [&](TReportPreview &preview) {
        TReportPageView &view = preview.View();
        const int pages = f.window->Report().PreparedPageCount();
        ASSERT_GE(pages, 12);
        preview.resize(700, 600);
        preview.show();
        // Pages are drawn only after they come into view, so the test polls until the first page
        // is shown.
        ASSERT_TRUE(WaitUntil([&] { return view.PageShown(0); }));
        EXPECT_LE(view.PagesDrawn(), 2) << "the first page and what shows of the next";
        EXPECT_EQ(view.CurrentPage(), 0);
        EXPECT_EQ(preview.ePage->text(), QStringLiteral("1"));
        // The label shows "/ N" with padding, hence the trim.
        EXPECT_EQ(preview.lPages->text().trimmed(), QStringLiteral("/ %1").arg(pages));

        // The last page, as the button goes there: drawn, with its items' pictures.
        preview.aLast->trigger();
        ASSERT_TRUE(WaitUntil([&] { return view.PageShown(pages - 1); }));
        EXPECT_LE(view.PagesDrawn(), 4);
        EXPECT_EQ(preview.ePage->text(), QString::number(pages));
        // Next is disabled on the last page.
        EXPECT_FALSE(preview.aNext->isEnabled());
        const QImage seen = view.viewport()->grab().toImage();
        const QColor last = QColor::fromHsv(((kItems - 1) * 25) % 360, 200, 220);
        int lastPicture = 0;
        // Every second pixel in each direction is sampled. A sample counts when each channel is
        // within 5 of the last item's colour (hue 255), so more than 200 such samples means its
        // picture was drawn.
        for (int y = 0; y < seen.height(); y += 2)
            for (int x = 0; x < seen.width(); x += 2) {
                const QColor c = seen.pixelColor(x, y);
                if (std::abs(c.red() - last.red()) < 6 && std::abs(c.green() - last.green()) < 6 && std::abs(c.blue() - last.blue()) < 6)
                    ++lastPicture;
            }
        EXPECT_GT(lastPicture, 200) << "the last item's picture is on the last page";

        // Page by page from the first: each drawn once, a few held.
        preview.aFirst->trigger();
        ASSERT_TRUE(WaitUntil([&] { return view.PageShown(0); }));
        // The count before stepping through is kept, so only pages drawn on the way are counted.
        const int before = view.PagesDrawn();
        for (int page = 1; page < pages; ++page) {
            preview.aNext->trigger();
            ASSERT_TRUE(WaitUntil([&] { return view.PageShown(page); })) << page;
            EXPECT_EQ(view.CurrentPage(), page);
        }
        EXPECT_LE(view.PagesDrawn() - before, pages) << "no page drawn twice on the way";
        // 48LL << 20 is 48 MiB.
        EXPECT_LE(view.HeldBytes(), 48LL << 20) << "a few pages held, not the report";
        EXPECT_LT(view.HeldPages(), pages / 2);

        // Zoomed in, the page in view is drawn again at its new size.
        const double zoom = view.Zoom();
        const int drawn = view.PagesDrawn();
        preview.aZoomIn->trigger();
        EXPECT_GT(view.Zoom(), zoom);
        // The zoom box shows percentages, for example "100%" for a zoom of 1.0, and it must have
        // changed.
        EXPECT_NE(preview.cbZoom->currentText(), QStringLiteral("%1%").arg(zoom * 100));
        ASSERT_TRUE(WaitUntil([&] { return view.PageShown(view.CurrentPage()); }));
        EXPECT_GT(view.PagesDrawn(), drawn);
        preview.aFitPage->trigger();
        ASSERT_TRUE(WaitUntil([&] { return view.PageShown(view.CurrentPage()); }));
        // After zooming in, fitting the page must come out below the earlier zoom, because the 700
        // by 600 view is shorter than it is wide.
        EXPECT_LT(view.Zoom(), zoom) << "a whole page in a view lower than it is wide";
        // shown is set last, so a failed assertion anywhere in the hook fails the check after the
        // trigger.
        shown = true;
        preview.close();
    };
    f.Shown().aPreview->trigger();
    EXPECT_TRUE(shown);
}
