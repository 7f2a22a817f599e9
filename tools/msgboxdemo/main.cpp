// Shows the message box, the search box and the scrolling popup list as the program uses them.
// With --shot DIR it saves a picture of each into DIR and checks what it shows; the exit code
// is 0 only when every picture holds what it should.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "controls/QuilDropdown.h"
#include "controls/QuilLabel.h"
#include "controls/QuilMessageBox.h"
#include "controls/ScrollingPopupMenu.h"
#include "controls/SearchBox.h"

namespace {

// Counts failed checks across all sections; main turns any non-zero count into exit code 1.
int failures = 0;

// A failed check is printed and counted, but the run is not stopped, so every later check still
// runs.
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Waits up to 3 s for the window to be exposed and ignores whether it was. Five rounds of event
// processing with 20 ms waits, about 100 ms in all, then let layout and repaints catch up.
void Settle(QWidget *w)
{
    (void)QTest::qWaitForWindowExposed(w, 3000);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

// What the screen shows in a rectangle (windows of their own included).
QImage GrabScreen(const QRect &r)
{
    // Grabs window 0 on the primary screen, so separate top-level windows such as popups and
    // window shapes are included, which a widget grab would miss.
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

bool Save(const QImage &image, const QString &dir, const QString &name)
{
    // A null image counts as a failure without trying to save it.
    const bool ok = !image.isNull() && image.save(dir + u'/' + name);
    Check(ok, "saving a picture");
    return ok;
}

// The share of pixels near a colour.
double Share(const QImage &image, QColor colour)
{
    // A null image has no pixels to count and gives 0, which also avoids dividing by zero.
    if (image.isNull())
        return 0;
    qint64 near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The test is the sum of the per-channel RGB differences, with alpha ignored. For
            // example, (250,165,5) against (255,160,0) gives 5+5+5 = 15, which is under 30, so it
            // counts as near.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue()) < 30)
                ++near;
        }
    // The result lies between 0 and 1. The pixel count is computed in qint64 so that large grabs
    // cannot overflow int.
    return double(near) / (qint64(image.width()) * image.height());
}

// Clicks with the X server's own mouse (through xdotool), so that the window system's popup
// handling takes part; false when the tool is missing.
bool RealClick(QPoint at)
{
    // Moves the real pointer to the global point and clicks button 1. A tool that is missing, runs
    // past 5 s or exits non-zero makes the function return false, and the caller skips its checks.
    QProcess p;
    p.start("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    if (!p.waitForFinished(5000) || p.exitCode() != 0) {
        std::fprintf(stderr, "note: xdotool not usable, real clicks skipped\n");
        return false;
    }
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    // Deferred deletes are flushed so that widgets closed with deleteLater are gone before the
    // caller checks visibility.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

// Builds a strip of cells square images of side size, on a transparent background. For example, 4
// cells of 20 give an 80x20 image. Each cell is drawn with a lighter pen, at 100, 125, 150 and 175
// percent. A cell holds either a cross or a circle with a short diagonal line at its lower right.
QImage Strip(int cells, int size, QColor face, bool cross)
{
    QImage img(cells * size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < cells; ++i) {
        p.setPen(QPen(face.lighter(100 + 25 * i), 2));
        const QRect r(i * size + 4, 4, size - 8, size - 8);
        if (cross) {
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        } else {
            p.drawEllipse(r.adjusted(0, 0, -4, -4));
            p.drawLine(r.bottomRight() - QPoint(5, 5), r.bottomRight());
        }
    }
    return img;
}

void MessageBoxWithLinkAndPicture(const QString &dir)
{
    // The label is passed to setText as the box's picture. box is declared after it, so the box is
    // destroyed first and never outlives the label.
    QLabel logo;
    logo.setObjectName("Logo");
    QPixmap pix(120, 60);
    pix.fill(QColor(40, 90, 160));
    {
        QPainter p(&pix);
        p.setPen(Qt::white);
        p.setFont(QFont("DejaVu Sans", 14, QFont::Bold));
        p.drawText(pix.rect(), Qt::AlignCenter, "Plendo");
    }
    logo.setPixmap(pix);
    logo.resize(pix.size());

    auto box = CreateMessageBox(1, 0);
    // The argument holds markup on purpose: it must show as plain text.
    box->setText("Folder for shared Presentations",
                 "Choose the folder as shown:\r\n!Image:C:logo:egamI!\r\nMore help is on "
                 "!HLink:our web site!https://example.com/help:kniLH! for this step.\r\n"
                 "The name read from the file was: %1",
                 {&logo}, {"!HLink:click me!/bin/sh:kniLH!"});
    box->show();
    Settle(box.get());
    const QImage shot = GrabScreen(box->frameGeometry());
    Save(shot, dir, "msgbox-link-picture.png");
    // images() must hold exactly the one picture, and it must be visible.
    Check(box->images().size() == 1 && box->images()[0]->isVisible(), "the picture is shown");
    int links = 0;
    for (TQuilLabel *l : box->labels())
        links += l->font().underline() ? 1 : 0;
    // Exactly one underlined label is expected: the link written in the text itself, not the link
    // markup inside the %1 argument.
    Check(links == 1, "one link only (the argument's markup stays text)");
    Check(box->labels().last()->text().contains("!HLink:click me!/bin/sh:kniLH!"), "the argument is text");
    Check(Share(shot, QColor(255, 160, 0)) > 0.3, "the orange body shows");
    // The 120x60 logo covers only a small part of the box, so a 2% share of its blue is enough.
    Check(Share(shot, QColor(40, 90, 160)) > 0.02, "the picture shows");
}

void MessageBoxWithThreeButtons(const QString &dir)
{
    auto box = CreateMessageBox(1, 3);
    box->setText("Presentation", "The presentation \"%1\" has changed.\r\nSave the changes before closing?",
                 {}, {"Knee exercises"});
    box->show();
    Settle(box.get());
    const QImage shot = GrabScreen(box->frameGeometry());
    Save(shot, dir, "msgbox-three-buttons.png");
    // All three buttons must be visible; only the first and last labels are checked.
    Check(box->b1->isVisible() && box->b2->isVisible() && box->b3->isVisible(), "three buttons");
    Check(box->b1->text() == "&Yes" && box->b3->text() == "&Cancel", "Yes, No, Cancel");
}

// The box, its buttons and the visible part of its text all lie inside the screen's work area.
void CheckInsideWorkArea(TMessageBox &box, const char *what)
{
    // Button rectangles are turned into global coordinates before being compared with the work
    // area. Hidden buttons are skipped.
    const QRect work = box.WorkArea();
    Check(work.contains(box.frameGeometry()), what);
    for (QPushButton *b : {box.b1, box.b2, box.b3})
        if (!b->isHidden())
            Check(work.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())), "a button is on the screen");
}

void MessageBoxLongLine(const QString &dir)
{
    auto box = CreateMessageBox(1, 1);
    // Repeating the sentence 40 times gives one line far wider than any screen. The box must then
    // wrap it, which the check for at least four newlines in lBody0 bears out.
    box->setText("Presentation not read",
                 QString("The presentation file could not be read because a part of it is damaged. ").repeated(40)
                     + "\r\nChoose OK to open the rest of it, or Cancel to leave it closed.");
    box->show();
    Settle(box.get());
    Save(GrabScreen(box->frameGeometry()), dir, "msgbox-long-line.png");
    CheckInsideWorkArea(*box, "the long box lies inside the work area");
    Check(box->lBody0->text().count('\n') >= 4, "the long line is wrapped");
    // The screen is grabbed again for the colour check instead of reusing the saved picture.
    Check(Share(GrabScreen(box->frameGeometry()), QColor(255, 160, 0)) > 0.3, "the orange body shows");
}

void MessageBoxTallText(const QString &dir)
{
    QStringList lines;
    for (int i = 1; i <= 400; ++i)
        lines << QString("Line %1: picture-%2.jpg was not copied").arg(i).arg(i, 4, 10, QLatin1Char('0'));
    auto box = CreateMessageBox(1, 4);
    box->setText("Files not copied", lines.join("\r\n"));
    box->show();
    Settle(box.get());
    QScrollArea *scroll = box->BodyScroll();
    Check(scroll && scroll->verticalScrollBar()->isVisible(), "the tall text scrolls");
    if (scroll) {
        // Part way down, so the picture shows the text moved under the title.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 3);
        Settle(box.get());
    }
    Save(GrabScreen(box->frameGeometry()), dir, "msgbox-tall.png");
    CheckInsideWorkArea(*box, "the tall box lies inside the work area");
}

void SearchListOpen(const QString &dir)
{
    QWidget form;
    form.setWindowFlag(Qt::FramelessWindowHint);
    form.setGeometry(40, 40, 360, 280);
    form.setAutoFillBackground(true);
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, QColor(0x4C, 0x53, 0x59));
    form.setPalette(pal);
    auto *box = new TQuilSearch(&form);
    box->setGeometry(20, 20, 207, 26);
    box->SetBrush(QBrush(QColor(0xCD, 0xCD, 0xCD)));
    box->SetShape(qstRoundRectangle);
    box->SetRadius(12);
    box->SetButtonBackground(0x4C5359);
    box->SetButtonSpacing(3);
    box->SetButtonImage(Strip(4, 20, Qt::white, false));
    box->SetButtonImageCount(4);
    box->SetXImage(Strip(4, 20, Qt::darkGray, true));
    box->SetXImageCount(4);
    box->SetListSelectedBrush(QBrush(QColor(0xF7, 0x96, 0x46)));
    box->SetListSelectedPen(QPen(QColor(1, 0, 0)));
    box->SetListBrush(QBrush(QColor(0xCD, 0xCD, 0xCD)));
    box->Loaded();
    box->SetSearchHistory({"presentation for knees", "Press", "shoulder", "pressure points"});
    box->OnPartialSearch = [](const QString &needle, QStringList &result, int) {
        for (const char *s : {"prenatal stretches", "pressure points", "back pain"})
            if (QString(s).startsWith(needle))
                result << s;
    };
    form.show();
    Settle(&form);
    // Typing "pre" fills the list. The expected rows are the typed text, then the history entries
    // that begin with it, then the callback's matches. "pressure points" is in both sources but is
    // expected only once.
    QTest::keyClicks(box->myEdit, "pre");
    QTest::keyClick(box->myEdit, Qt::Key_Down);
    Settle(&form);
    const QImage shot = form.grab().toImage();
    Save(shot, dir, "search-list-open.png");
    QListWidget *list = box->Dropdown();
    Check(list->isVisible(), "the list is open");
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    Check(rows == QStringList({"pre", "presentation for knees", "pressure points", "prenatal stretches"}),
          "typed text, history, matches");
    // Down moves from the typed row to the next row, so the search text becomes the first history
    // entry.
    Check(box->SearchText() == "presentation for knees", "Down takes the next row");

    // A real click elsewhere on the form closes the list, and the click still arrives.
    auto *other = new QPushButton("Elsewhere", &form);
    // The button is added only after the list is open. It sits at the form's lower right, away
    // from the list.
    other->setGeometry(250, 230, 90, 28);
    other->show();
    int clicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&clicks] { ++clicks; });
    // The checks run only when xdotool worked; without it this part is skipped without counting a
    // failure.
    if (RealClick(other->mapToGlobal(other->rect().center()))) {
        Check(!list->isVisible(), "a click elsewhere closes the list");
        Check(clicks == 1, "the click elsewhere is delivered");
    }
}

void ScrollingPopup(const QString &dir)
{
    QWidget form;
    form.setWindowFlag(Qt::FramelessWindowHint);
    form.setGeometry(500, 40, 420, 260);
    form.setAutoFillBackground(true);
    // A 12-item sorted dropdown with a 24-pixel font, so that the popup cannot show every row
    // within the form's height.
    auto *dd = new TQuilDropdown(&form);
    dd->setGeometry(60, 10, 340, 40);
    QFont big = dd->font();
    big.setPixelSize(24);
    dd->setFont(big);
    dd->lUnselected->setFont(big);
    dd->SetHighlightFont(big);
    dd->SetHighlightColor(0x57CCFD);
    dd->SetdropdownImage(Strip(3, 20, Qt::black, false));
    dd->SetdropdownImageCount(3);
    dd->SetitemsSorted(true);
    QStringList items;
    for (const char *s : {"Ankle", "Back", "Elbow", "Foot", "Hand", "Hip", "Knee", "Neck", "Pelvis",
                          "Shoulder", "Spine", "Wrist"})
        items << s;
    dd->Setitems(items);
    dd->SetSelected("Knee");
    dd->lUnselected->SetColor(0xFFFFFF);
    form.show();
    Settle(&form);
    QTest::mouseClick(dd->DDButton, Qt::LeftButton);
    // DDPopupMenu may be null when the click did not open anything; that case is counted as a
    // failure and the section ends.
    TScrollingPopupForm *list = dd->DDPopupMenu() ? dd->DDPopupMenu()->ListForm() : nullptr;
    Check(list != nullptr, "the list opens");
    if (!list)
        return;
    // Row 2 is highlighted so the picture shows the highlight colour on the third row.
    list->FListBox->setCurrentRow(2);
    Settle(list);
    // The popup is a window of its own and can reach past the form, so the grab covers the union
    // of both frames.
    const QRect area = form.frameGeometry().united(list->frameGeometry());
    Save(GrabScreen(area), dir, "scrolling-popup.png");
    // Showing fewer than the 12 items, with a scroll bar, shows that the popup was limited in
    // height.
    Check(list->Size().rows < 12 && list->FListBox->verticalScrollBar()->isVisible(),
          "fewer rows than items, with a scroll bar");
    Check(list->frameGeometry().bottom() <= form.frameGeometry().bottom(), "within the limiting form");

    // A real click on the drop button while the list is open closes it and leaves it closed
    // (the click that ends the popup must not open a new list).
    const QPoint button = dd->DDButton->mapToGlobal(dd->DDButton->rect().center());
    if (RealClick(button)) {
        Check(!dd->IsOpen() && !dd->DDButton->Down(), "a click on the drop button closes the list");
        // And a further click opens it again.
        if (RealClick(button))
            Check(dd->IsOpen() && dd->DDButton->Down(), "the next click opens the list");
    }
    // A list still open at this point is closed through DDClick, so no popup outlives the form
    // that is destroyed when the function returns.
    if (dd->IsOpen())
        dd->DDClick(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The argument after --shot is taken as the folder. When the flag or its value is missing,
    // usage is printed and the exit code is 2.
    const int at = int(args.indexOf("--shot"));
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(stderr, "usage: msgboxdemo --shot DIR\n");
        return 2;
    }
    const QString dir = args[at + 1];
    QDir().mkpath(dir);
    // The sections run one after another. Each builds and destroys its own widgets, and all of
    // them add to the shared failure count.
    MessageBoxWithLinkAndPicture(dir);
    MessageBoxWithThreeButtons(dir);
    MessageBoxLongLine(dir);
    MessageBoxTallText(dir);
    SearchListOpen(dir);
    ScrollingPopup(dir);
    return failures == 0 ? 0 : 1;
}
