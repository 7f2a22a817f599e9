/*
 * Builds the frameless window's title bar: a strip holding the menu, minimize, maximize and close
 * buttons drawn from text glyphs, the given title label, a hidden size label and a thin top sizing
 * strip. One event filter on the bar, the label and the control bar re-lays out the bar, colours
 * the title on hover in hot mode and refits its font. The title text is a page's own title or
 * PageTitle, shown in one of the title modes; the system menu mirrors four actions.
 */
#include "TitleBar.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include "Colors.h"
#include "MainActions.h"
#include "QuilImageButton.h"

namespace {

constexpr int kTitleHeight = 30;
// Left edge of the title label; bpTitleResize hides the label when fewer than 21 pixels lie
// between it and the right limit.
constexpr int kTitleLeft = 98;
constexpr int kButtonSize = 20;
// The title's colours, $00BBGGRR as the look is written.
constexpr TColor kTitleWhite = 0x00FFFFFF;
constexpr TColor kTitleInstruction = 0x006FFE6F;
constexpr TColor kTitleHotOver = 0x0009C2FF;

// A button picture of one cell: a glyph on the bar's colour (hover brightens it).
QImage GlyphStrip(const QString &glyph, QSize size, int pixelSize)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(0xD8, 0xD8, 0xD8));
    QFont f = p.font();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, glyph);
    return img;
}

TQuilImageButton *TitleButton(QWidget *parent, const char *name, QAction *action, const QString &glyph, QSize size,
                              int pixelSize)
{
    auto *b = new TQuilImageButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetButtonOver(qiboAuto);
    b->SetPictures(GlyphStrip(glyph, size, pixelSize));
    b->resize(size);
    b->SetAction(action);
    return b;
}

void SetTitleColour(QLabel *label, TColor colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ToQColor(colour));
    label->setPalette(pal);
}

} // namespace

TTitleBar::TTitleBar(QWidget *parent, QLabel *title, TMainActions &actions) : QObject(parent), fActions(actions)
{
    bpTitle = new QWidget(parent);
    bpTitle->setObjectName(QStringLiteral("bpTitle"));
    bpTitle->setFixedHeight(kTitleHeight);
    bpTitle->setAutoFillBackground(true);
    QPalette pal = bpTitle->palette();
    pal.setColor(QPalette::Window, QColor(0x0F, 0x11, 0x13));
    bpTitle->setPalette(pal);

    // The menu button is 80 by 23, placed at x 4 and y (30 - 23) / 2 = 3 in the 30-pixel bar.
    qibSysMenu = TitleButton(bpTitle, "qibSysMenu", actions["aSysMenu"], QStringLiteral("\u2261  Menu"), QSize(80, 23), 13);
    qibSysMenu->move(4, (kTitleHeight - 23) / 2);
    qibMinimize = TitleButton(bpTitle, "qibMinimize", actions["aMinimize"], QStringLiteral("\u2013"),
                              QSize(kButtonSize, kButtonSize), 14);
    qibMaximize = TitleButton(bpTitle, "qibMaximize", actions["aMaximize"], QStringLiteral("\u25A1"),
                              QSize(kButtonSize, kButtonSize), 14);
    qibClose = TitleButton(bpTitle, "qibClose", actions["aClose"], QStringLiteral("\u00D7"),
                           QSize(kButtonSize, kButtonSize), 16);

    lTitle = title;
    lTitle->setParent(bpTitle);
    QFont f = lTitle->font();
    f.setPixelSize(16);
    f.setBold(true);
    lTitle->setFont(f);
    SetTitleColour(lTitle, kTitleWhite);
    // Top at (30 - 22) / 2 = 4; the width of 200 holds only until bpTitleResize sets the real one.
    lTitle->setGeometry(kTitleLeft, (kTitleHeight - 22) / 2, 200, 22);
    lTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // setParent leaves a widget hidden, so the moved label has to be shown again.
    lTitle->show();

    lConfirmSize = new QLabel(bpTitle);
    lConfirmSize->setObjectName(QStringLiteral("lConfirmSize"));
    SetTitleColour(lConfirmSize, kTitleWhite);
    lConfirmSize->hide();

    pSizeBorderT = new QWidget(bpTitle);
    pSizeBorderT->setObjectName(QStringLiteral("pSizeBorderT"));
    pSizeBorderT->setCursor(Qt::SizeVerCursor);

    pmSys = new QMenu(parent);
    pmSys->setObjectName(QStringLiteral("pmSys"));
    // Each item is a new action holding a copy of the text, named "m" plus the name without its
    // first letter (aClose gives mClose); triggering it runs the original action through fActions.
    // Later text changes do not reach the item.
    for (const char *name : {"aClose", "aMinimize", "aMaximize", "aMenuAbout"}) {
        QAction *item = pmSys->addAction(actions[name]->text());
        item->setObjectName(QStringLiteral("m") + QString::fromLatin1(name).mid(1));
        QAction *a = actions[name];
        connect(item, &QAction::triggered, this, [this, a] { fActions.Execute(a); });
    }
    // The default blocks in exec until the menu closes, which lets aSysMenuExecute stamp the
    // closing moment right after the call.
    PopupMenu = [](QMenu *menu, const QPoint &at) { menu->exec(at); };

    bpTitle->installEventFilter(this);
    lTitle->installEventFilter(this);
    actions.Bind(QStringLiteral("aSysMenu"), [this](QObject *sender) { aSysMenuExecute(sender); });
}

TTitleBar::~TTitleBar() = default;

void TTitleBar::PlaceButtons()
{
    const int w = bpTitle->width();
    const int y = (kTitleHeight - kButtonSize) / 2;
    // Example: an 800-pixel bar puts close at 776, maximize at 754 and minimize at 732, 4 pixels
    // from the right edge and 2 between buttons.
    qibClose->move(w - 4 - kButtonSize, y);
    qibMaximize->move(w - 4 - 2 * kButtonSize - 2, y);
    qibMinimize->move(w - 4 - 3 * kButtonSize - 4, y);
    lConfirmSize->adjustSize();
    lConfirmSize->move(qibMinimize->x() - lConfirmSize->width() - 8, (kTitleHeight - lConfirmSize->height()) / 2);
    pSizeBorderT->setGeometry(0, 0, w, 3);
    pSizeBorderT->raise();
}

void TTitleBar::bpTitleResize()
{
    PlaceButtons();
    // The search box stands in the bar at the left of the control bar's column; without one the
    // title reaches the buttons.
    if (!fSearch)
        fSearch = bpTitle->window()->findChild<QWidget *>(QStringLiteral("bsSearch"));
    // Both widgets are found by objectName in the whole window and kept; until one exists each
    // resize repeats its lookup, and the filter goes on once, when the control bar is found.
    if (!fControl) {
        fControl = bpTitle->window()->findChild<QWidget *>(QStringLiteral("bpControl"));
        // The control bar's column moves and sizes on its own (the pages' layout): the box follows.
        if (fControl)
            fControl->installEventFilter(this);
    }
    QWidget *search = fSearch;
    QWidget *control = fControl;
    // The title's right limit: 8 pixels left of the minimize button, or the search box's left edge
    // once the box is placed.
    int right = qibMinimize->x() - 8;
    if (search && search->parentWidget() == bpTitle && control) {
        if (control->width() != search->width())
            search->resize(control->width(), search->height());
        const int left = control->mapTo(bpTitle->window(), QPoint(0, 0)).x() - search->width();
        search->setGeometry(left, 2, search->width(), bpTitle->height() - 2);
        right = left;
    }
    // With the label at x 98, right must be at least 119 to show it; at right 500 the label gets
    // 500 - 98 - 10 = 392 pixels.
    lTitle->setVisible(right >= lTitle->x() + 21);
    // A shown label's resize refits its font (the title's resize handling below).
    if (lTitle->isVisible())
        lTitle->resize(right - lTitle->x() - 10, lTitle->height());
}

void TTitleBar::resetTitleCaption(TTitleMode tm, const QString &overrideText)
{
    QString text = overrideText;
    if (text.isEmpty()) {
        // Text comes from overrideText when given; else, in default mode, from the current page's
        // stored title (which also sets the mode) if OwnTitleHolds allows it or is unset; else
        // from PageTitle, with page 7 taking the instruction look. Without CurrentPage the page is
        // -1.
        const int page = CurrentPage ? CurrentPage() : -1;
        const auto own = fOwnTitles.find(page);
        if (tm == tmDefault && own != fOwnTitles.end() && (!OwnTitleHolds || OwnTitleHolds(page))) {
            tm = own->second.first;
            text = own->second.second;
        } else {
            if (tm == tmDefault && page == 7)
                tm = tmInstruction;
            text = PageTitle ? PageTitle() : QString();
        }
    }
    // Only hot mode gets this marker, the pointing cursor, the hover colour and a working click.
    if (tm == tmHot)
        text += QStringLiteral("   [ \u2139 ]");
    lTitle->setText(text);
    if (Debug)
        Debug(QStringLiteral("Title: ") + text);
    fMode = tm;
    QFont f = lTitle->font();
    f.setBold(tm != tmInstruction);
    f.setItalic(tm == tmInstruction);
    lTitle->setFont(f);
    SetTitleColour(lTitle, tm == tmInstruction ? kTitleInstruction : kTitleWhite);
    lTitle->setCursor(tm == tmHot ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Refitted after the font change, since bold and italic change the text's width.
    RefitTitle();
}

void TTitleBar::resetPageTitle(int page, TTitleMode tm, const QString &text)
{
    // Kept for the page even when it is not current, and used whenever that page is current and
    // the caption is reset in default mode.
    fOwnTitles[page] = {tm, text};
    if (CurrentPage && CurrentPage() == page)
        resetTitleCaption(tm, text);
}

void TTitleBar::RefitTitle()
{
    // A size of 0 or less leaves the font as it is.
    if (defaultTitleFontSize > 0)
        FitTitleFont(lTitle, defaultTitleFontSize);
}

void TTitleLabel::paintEvent(QPaintEvent *e)
{
    const QRect room = contentsRect();
    const QFontMetrics fm(font());
    // Text that fits paints as usual; wider text is drawn cut with an ellipsis at the right, in
    // the label's font, colour and alignment.
    if (fm.horizontalAdvance(text()) <= room.width()) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(room, int(alignment()), fm.elidedText(text(), Qt::ElideRight, room.width()));
}

int TTitleBar::FitTitleFont(QLabel *label, int startSize)
{
    const QMargins m = label->contentsMargins();
    const int available = label->width() - m.left() - m.right() - 1;
    QFont f = label->font();
    // The search goes down one pixel at a time from startSize and stops at the first size that
    // fits, else at smallest; a startSize at or below kMinimumTitleFontSize is used as it is.
    const int smallest = qMin(kMinimumTitleFontSize, qMax(1, startSize));
    int size = qMax(smallest, startSize);
    for (; size > smallest; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(label->text()) <= available)
            break;
    }
    f.setPixelSize(size);
    label->setFont(f);
    return size;
}

void TTitleBar::aSysMenuExecute(QObject *sender)
{
    // Only the action itself or a press on the menu button opens the menu.
    if (!qobject_cast<QAction *>(sender) && !qibSysMenu->Down())
        return;
    const qint64 now = Clock();
    // Both checks compare Clock readings against 300: one stamp is taken just before the menu
    // opens, the other right after it closes.
    if (fHaveStamps && fMenuTimeStampMenu == pmSys) {
        // A second click right after the menu opened: a double click on a system menu closes.
        if (now - fDoubleClickTimeStamp < 300) {
            fActions.Execute(QStringLiteral("aClose"));
            return;
        }
        // The click that closed the menu only closes it.
        if (now - fMenuTimeStamp < 300) {
            qibSysMenu->SetDown(false);
            return;
        }
    }
    fMenuTimeStampMenu = pmSys;
    fHaveStamps = true;
    fDoubleClickTimeStamp = now;
    PopupMenu(pmSys, qibSysMenu->mapToGlobal(QPoint(0, qibSysMenu->height() + 1)));
    fMenuTimeStamp = Clock();
    qibSysMenu->SetDown(false);
}

void TTitleBar::lTitleClick()
{
    if (fMode == tmHot && ToggleInfo)
        ToggleInfo();
}

bool TTitleBar::eventFilter(QObject *watched, QEvent *e)
{
    if ((watched == bpTitle && e->type() == QEvent::Resize) ||
        (fControl && watched == fControl && (e->type() == QEvent::Move || e->type() == QEvent::Resize))) {
        bpTitleResize();
    } else if (watched == lTitle) {
        switch (e->type()) {
        case QEvent::Enter:
            if (fMode == tmHot)
                SetTitleColour(lTitle, kTitleHotOver);
            break;
        case QEvent::Leave:
            if (fMode == tmHot)
                SetTitleColour(lTitle, kTitleWhite);
            break;
        case QEvent::Resize:
            RefitTitle();
            break;
        default:
            break;
        }
    }
    // Never consumes an event, so the watched widgets still get every one.
    return false;
}
