/*
 * Provides a search box: a line edit with optional search and clear image buttons inside a shaped
 * frame, plus a list of suggestions placed on the top-level window so it can cover other controls.
 * Typing drives PartialSearch, which asks OnPartialSearch for rows, keeps the typed text as row 0
 * and adds up to two history matches. Arrow keys fill the edit from a row, Return takes the row
 * and runs OnSearch, and Escape or the clear button ends the search. Keys are filtered on the edit
 * and acted on when released, in EditKeyUp. While the list is open, a separate application-wide
 * watcher closes it on a click anywhere else; fSearchEnabled records whether a search is under way
 * and drives OnEnableSearch.
 */
#include "SearchBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "QuilImageButton.h"

void InsertUniqueString(int index, const QString &text, QStringList &list)
{
    // Every copy is removed before inserting, so the list stays free of duplicates. Example:
    // inserting "c" at 0 into [a, b, c] gives [c, a, b].
    list.removeAll(text);
    // A negative index means the front; an index at or past the end appends.
    if (index < 0)
        index = 0;
    if (index >= list.size())
        list.append(text);
    else
        list.insert(index, text);
}

// Takes case-sensitive prefix matches in source order, at most count, placing them at position,
// position+1, and so on. Example: needle "ab", source [abc, xyz, abd, abe], position 1, count 2
// put abc at 1 and abd at 2.
void AddMatchingStrings(const QString &needle, const QStringList &source, QStringList &destination,
                        int position, int count)
{
    int added = 0;
    for (const QString &entry : source) {
        if (added >= count)
            break;
        if (entry.startsWith(needle, Qt::CaseSensitive))
            InsertUniqueString(position + added++, entry, destination);
    }
}

// ---- The list ------------------------------------------------------------------------------

class TSearchRowDelegate : public QStyledItemDelegate {
public:
    explicit TSearchRowDelegate(TQuilSearchDropdown *list) : QStyledItemDelegate(list), fList(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // All rows share fRowHeight, which is at least 1 and follows the edit's height.
        return QSize(option.rect.width(), fList->fRowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect, selected ? fList->fSelectedBrush : fList->fBrush);
        painter->setPen(selected ? fList->fSelectedPen.color() : fList->palette().color(QPalette::Text));
        painter->setFont(fList->font());
        // The text offset is applied first, then a 4-pixel inset on the leading side, which is the
        // right side for right-to-left layouts.
        QRect r = option.rect.translated(fList->fTextOffset);
        if (fList->layoutDirection() == Qt::RightToLeft)
            r.adjust(0, 0, -4, 0);
        else
            r.adjust(4, 0, 0, 0);
        painter->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine | Qt::AlignLeading,
                          index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.state = option.state;
            // The focus frame is drawn on the row's own fill colour.
            focus.backgroundColor = (selected ? fList->fSelectedBrush : fList->fBrush).color();
            fList->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, fList);
        }
        painter->restore();
    }

private:
    TQuilSearchDropdown *fList;
};

// Created with no parent; PlaceDropdown and the ParentChange event move it onto the box's window.
TQuilSearchDropdown::TQuilSearchDropdown(TQuilSearch *box) : QListWidget(nullptr), fBox(box)
{
    setObjectName(QStringLiteral("myDropdown"));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setUniformItemSizes(true);
    // With no focus policy, clicking a row leaves the focus in the edit, where the arrow keys are
    // handled.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new TSearchRowDelegate(this));
    fBrush = QBrush(palette().color(QPalette::Base));
    fSelectedBrush = QBrush(palette().color(QPalette::Highlight));
    fSelectedPen = QPen(palette().color(QPalette::HighlightedText));
    // Hidden until the first ShowDropdown(true).
    hide();
}

TQuilSearchDropdown::~TQuilSearchDropdown() = default;

void TQuilSearchDropdown::SetRowHeight(int height)
{
    // At least 1 pixel; the rows are laid out again at once.
    fRowHeight = std::max(1, height);
    doItemsLayout();
}

void TQuilSearchDropdown::SetBrush(const QBrush &brush)
{
    // Also set as the palette's Base so the area below the last row matches the rows.
    fBrush = brush;
    QPalette pal = palette();
    pal.setBrush(QPalette::Base, brush);
    setPalette(pal);
    viewport()->update();
}

// ---- The box -------------------------------------------------------------------------------

// Sees every event of the application while the list is open (the box's own filter already
// watches its edit, so the two must not be one object).
class TQuilSearch::TClickWatcher : public QObject {
public:
    explicit TClickWatcher(TQuilSearch *box) : fBox(box) {}
    // Forwards to ApplicationClick; kept apart from the box so it can be installed on the whole
    // application while the box filters only its edit.
    bool eventFilter(QObject *watched, QEvent *event) override { return fBox->ApplicationClick(watched, event); }

private:
    TQuilSearch *fBox;
};

TQuilSearch::TQuilSearch(QWidget *parent)
    : QWidget(parent), FPen(Qt::black, 1), FBrush(Qt::white), fClickWatcher(std::make_unique<TClickWatcher>(this))
{
    resize(207, 26);
    myEdit = new QLineEdit(this);
    myEdit->setObjectName(QStringLiteral("myEdit"));
    myEdit->setFrame(false);
    myEdit->setPlaceholderText(QStringLiteral("Search..."));
    myEdit->setToolTip(QStringLiteral("Search..."));
    // The edit takes the focus when the user goes to it (a click, or the owner's key for it), not
    // as the first stop of the window's focus chain: the window's activation would give it the
    // keys and a blinking caret.
    myEdit->setFocusPolicy(Qt::ClickFocus);
    // eventFilter below sees the edit's focus and key events.
    myEdit->installEventFilter(this);
    // textChanged also fires on setText, so programmatic changes update the clear button and call
    // OnChange too.
    connect(myEdit, &QLineEdit::textChanged, this, [this] {
        UpdateXButton();
        if (OnChange)
            OnChange(this);
    });

    myDropdown = new TQuilSearchDropdown(this);
    myDropdown->SetTextOffset(QPoint(2, 0));
    myDropdown->SetBrush(FBrush);
    // Rows are as tall as one line of the edit.
    myDropdown->SetRowHeight(myEdit->sizeHint().height());
    // A click on a row takes it as Return would.
    connect(myDropdown, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        myDropdown->setCurrentItem(item);
        TakeSelectedRow();
    });
    StyleChanged();
}

TQuilSearch::~TQuilSearch()
{
    // Removes the application filter before fClickWatcher is freed with the box.
    ShowDropdown(false);
    // The list lies on the form, not on the box: it goes with the box all the same.
    delete myDropdown.data();
}

void TQuilSearch::SetBrush(const QBrush &brush)
{
    FBrush = brush;
    StyleChanged();
}

void TQuilSearch::SetPen(const QPen &pen)
{
    FPen = pen;
    StyleChanged();
}

void TQuilSearch::StyleChanged()
{
    QPalette pal = myEdit->palette();
    pal.setBrush(QPalette::Base, FBrush);
    myEdit->setPalette(pal);
    // myDropdown is checked because StyleChanged also runs while the box is being built.
    if (myDropdown)
        myDropdown->SetBrush(FBrush);
    update();
}

void TQuilSearch::SetShape(TQuilShapeType shape)
{
    FShape = shape;
    // A new shape needs a new mask.
    ApplyRegion();
    update();
}

void TQuilSearch::SetRadius(int value)
{
    if (value == fRadius)
        return;
    fRadius = value;
    // resizeEvent ignores its argument; it is called directly to lay the edit and buttons out
    // again and redo the mask for the new radius.
    resizeEvent(nullptr);
    update();
}

void TQuilSearch::SetButtonBackground(TColor value)
{
    fButtonBackground = value;
    update();
}

void TQuilSearch::SetButtonSpacing(int value)
{
    if (value == fButtonSpacing)
        return;
    fButtonSpacing = value;
    resizeEvent(nullptr);
}

QFont TQuilSearch::EditFont() const { return myEdit->font(); }

void TQuilSearch::SetEditFont(const QFont &font)
{
    myEdit->setFont(font);
    myDropdown->SetRowHeight(myEdit->sizeHint().height());
    resizeEvent(nullptr);
}

QFont TQuilSearch::ListFont() const { return myDropdown->font(); }
void TQuilSearch::SetListFont(const QFont &font) { myDropdown->setFont(font); }
QBrush TQuilSearch::ListBrush() const { return myDropdown->Brush(); }
void TQuilSearch::SetListBrush(const QBrush &brush) { myDropdown->SetBrush(brush); }
void TQuilSearch::SetListSelectedBrush(const QBrush &brush) { myDropdown->SetSelectedBrush(brush); }
void TQuilSearch::SetListSelectedPen(const QPen &pen) { myDropdown->SetSelectedPen(pen); }

TQuilImageButton *TQuilSearch::MakeButton(bool visible)
{
    auto *b = new TQuilImageButton(this);
    b->SetAutoState(true);
    b->SetButtonOver(qiboImage);
    b->SetButtonPressed(qibcImage);
    b->setVisible(visible);
    return b;
}

void TQuilSearch::SetButtonImage(const QImage &strip)
{
    // The search button is made on the first call; later calls only change its pictures.
    if (!myButton) {
        myButton = MakeButton(true);
        myButton->setObjectName(QStringLiteral("myButton"));
        connect(myButton, &TQuilImageButton::OnClick, this, [this] {
            if (OnSearch)
                OnSearch(this);
            // A click runs OnSearch and then puts the text at the front of the history.
            RememberLastSearch();
        });
    }
    myButton->SetPictures(strip);
    // The height comes from the strip; SetButtonImageCount then sets the width.
    myButton->resize(myButton->width(), strip.height());
    SetButtonImageCount(myButton->ImageCount());
}

void TQuilSearch::SetButtonImageCount(int count)
{
    if (!myButton)
        return;
    myButton->SetImageCount(count);
    // One image is the strip's width divided by the count, with 0 taken as 1. Example: a strip 96
    // wide holding 4 images gives a button 24 wide.
    myButton->resize(myButton->Pictures().width() / std::max(1, count), myButton->Pictures().height());
    resizeEvent(nullptr);
}

void TQuilSearch::SetXImage(const QImage &strip)
{
    if (!myXButton) {
        myXButton = MakeButton(false);
        myXButton->setObjectName(QStringLiteral("myXButton"));
        connect(myXButton, &TQuilImageButton::OnClick, this, [this] {
            // The clear button ends the search, clearing the text and the list, before OnXButton
            // runs.
            SetSearchEnabled(false);
            if (OnXButton)
                OnXButton(this);
        });
    }
    myXButton->SetPictures(strip);
    myXButton->resize(myXButton->width(), strip.height());
    SetXImageCount(myXButton->ImageCount());
}

void TQuilSearch::SetXImageCount(int count)
{
    if (!myXButton)
        return;
    myXButton->SetImageCount(count);
    // Same sizing as the search button: strip width divided by the image count.
    myXButton->resize(myXButton->Pictures().width() / std::max(1, count), myXButton->Pictures().height());
    resizeEvent(nullptr);
}

QString TQuilSearch::SearchText() const { return myEdit->text(); }
void TQuilSearch::SetSearchText(const QString &text) { myEdit->setText(text); }
QString TQuilSearch::TextHint() const { return myEdit->placeholderText(); }

void TQuilSearch::SetTextHint(const QString &hint)
{
    myEdit->setPlaceholderText(hint);
    myEdit->setToolTip(hint);
}

void TQuilSearch::Loaded()
{
    // Marks the search off without OnEnableSearch and without clearing the text.
    fSearchEnabled = false;
    UpdateXButton();
}

bool TQuilSearch::GetSearchEnabled() const
{
    return fSearchEnabled;
}

void TQuilSearch::UpdateXButton()
{
    // The clear button shows only while the edit holds text.
    if (myXButton)
        myXButton->setVisible(!myEdit->text().isEmpty());
}

void TQuilSearch::SetSearchEnabled(bool on)
{
    const bool enabled = fSearchEnabled;
    fSearchEnabled = on;
    if (!on) {
        // OnEnableSearch(false) is called only when a search was on.
        if (enabled && OnEnableSearch)
            OnEnableSearch(false);
        // Text set without the user's typing is cleared all the same.
        myEdit->clear();
        ShowDropdown(false);
        GiveBackKeys();
    } else if (!enabled && myEdit->isVisible()) {
        myEdit->setFocus();
        if (OnEnableSearch)
            OnEnableSearch(true);
    }
    UpdateXButton();
}

void TQuilSearch::RememberLastSearch()
{
    // Newest first with no duplicates: searching again for an older text moves it to the front.
    InsertUniqueString(0, myEdit->text(), fSearchHistory);
}

void TQuilSearch::PartialSearch()
{
    // Without a callback no list is ever shown.
    if (!OnPartialSearch)
        return;
    const QString typed = myEdit->text();
    // Empty text or a hidden box closes the list instead.
    if (typed.isEmpty() || !isVisible()) {
        ShowDropdown(false);
        return;
    }
    QStringList rows;
    // The callback fills the rows; fDropDownCount is passed along with them.
    OnPartialSearch(typed, rows, fDropDownCount);
    // The typed text becomes row 0, with any copy the callback returned removed.
    InsertUniqueString(0, typed, rows);
    // The typed text must stay row 0 (the selection is worked out from it): a history entry
    // equal to it is already there.
    QStringList history = fSearchHistory;
    history.removeAll(typed);
    // Up to two history entries starting with the typed text go to rows 1 and 2, ahead of the
    // callback's rows. Example: typed "re" and history [report, read, rest] give ["re", report,
    // read, then the callback's rows].
    AddMatchingStrings(typed, history, rows, 1, 2);
    myDropdown->clear();
    myDropdown->addItems(rows);
    // Row 0 is the typed text itself, so opening the list changes nothing in the edit.
    myDropdown->setCurrentRow(0);
    ShowDropdown(true);
}

void TQuilSearch::SelectDropdownItem(int index, bool relative)
{
    const int rows = myDropdown->count();
    // Before the first partial search there are no rows: the edit stays as it is.
    if (rows == 0)
        return;
    if (relative)
        index += std::max(0, myDropdown->currentRow());
    // The index is clamped, so Up on row 0 and Down on the last row stay put.
    index = std::clamp(index, 0, rows - 1);
    myDropdown->setCurrentRow(index);
    const QString row = myDropdown->item(index)->text();
    // Row 0 holds the typed text, as PartialSearch placed it.
    const QString typed = myDropdown->item(0)->text();
    myEdit->setText(row);
    // The part after the typed text is selected, so typing on replaces the completion. Example:
    // typed "re" and row "report" give start 2, selecting "port"; a row without the typed text is
    // selected whole.
    const qsizetype at = row.indexOf(typed, 0, Qt::CaseInsensitive);
    const int start = at >= 0 ? int(at + typed.size()) : 0;
    myEdit->setSelection(start, int(row.size()) - start);
}

void TQuilSearch::TakeSelectedRow()
{
    // Only rows the user can see are taken: a closed list may hold the rows of an older text.
    if (myDropdown && myDropdown->isVisible() && myDropdown->count() > 0 && myDropdown->currentRow() >= 0)
        myEdit->setText(myDropdown->currentItem()->text());
    // The list closes, OnSearch runs, the text goes into the history and the focus leaves the
    // edit, in that order.
    ShowDropdown(false);
    if (OnSearch)
        OnSearch(this);
    RememberLastSearch();
    GiveBackKeys();
}

void TQuilSearch::GiveBackKeys()
{
    // The window's own keys work again (a page key, Escape for the help), and the caret no longer
    // blinks in a box nobody types into.
    if (myEdit->hasFocus())
        myEdit->clearFocus();
}

void TQuilSearch::ShowDropdown(bool show)
{
    if (!myDropdown)
        return;
    // If the list ever holds the focus, it goes back to the edit with the selection running from
    // its start to the end of the text.
    if (myDropdown->hasFocus()) {
        const int start = myEdit->selectionStart() >= 0 ? myEdit->selectionStart() : myEdit->cursorPosition();
        myEdit->setFocus();
        myEdit->setSelection(start, int(myEdit->text().size()) - start);
    }
    if (show) {
        PlaceDropdown();
        myDropdown->show();
        myDropdown->raise();
        // fFilterInstalled makes the watcher be installed once and removed once however often the
        // list is shown or hidden.
        if (!fFilterInstalled) {
            qApp->installEventFilter(fClickWatcher.get());
            fFilterInstalled = true;
        }
    } else {
        myDropdown->hide();
        if (fFilterInstalled) {
            qApp->removeEventFilter(fClickWatcher.get());
            fFilterInstalled = false;
        }
    }
}

void TQuilSearch::PlaceDropdown()
{
    QWidget *form = window();
    // The list moves onto the window when it is elsewhere; it is hidden after moving so it shows
    // only through ShowDropdown.
    if (form != this && myDropdown->parentWidget() != form) {
        myDropdown->setParent(form);
        myDropdown->hide();
    }
    const int spacing = fButtonSpacing;
    const int buttonWidth = myButton ? myButton->width() : 0;
    // Just below the box, one pixel in. Example: width 207, spacing 2 and a 24-wide button give a
    // list 207 - 4 - 24 - 1 = 178 wide, tall enough for fDropDownCount rows of the box's height.
    const QPoint at = form == this ? QPoint(1, height()) : mapTo(form, QPoint(1, height()));
    myDropdown->setGeometry(at.x(), at.y(), width() - 2 * spacing - buttonWidth - 1,
                            height() * fDropDownCount);
}

int TQuilSearch::CornerSize() const
{
    // A radius of 0 means half the shorter side: 13 for a box 26 high.
    return fRadius != 0 ? fRadius : std::min(width(), height()) / 2;
}

void TQuilSearch::ApplyRegion()
{
    QRect r = rect();
    // The square shapes use a square of the shorter side, centred in the box.
    if (FShape == qstSquare || FShape == qstRoundSquare || FShape == qstCircle) {
        const int side = std::min(r.width(), r.height());
        r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
    }
    const int s = CornerSize();
    QPainterPath path;
    switch (FShape) {
    case qstRoundRectangle:
    case qstRoundSquare:
        // Corner radius s/2, widened on the right by the pen width.
        path.addRoundedRect(QRectF(r.x(), r.y(), r.width() + FPen.width(), r.height()), s / 2.0, s / 2.0);
        break;
    case qstCircle:
        path.addEllipse(QRectF(r));
        break;
    default:
        // Other shapes show the whole rectangle with no mask.
        clearMask();
        return;
    }
    // The bottom-left corner stays square.
    path.addRect(QRectF(r.x(), r.y() + r.height() / 2, r.width() / 2, r.height() - r.height() / 2));
    // Winding fill makes the rounded shape and the square corner one area before they become the
    // mask's polygon.
    path.setFillRule(Qt::WindingFill);
    setMask(QRegion(path.simplified().toFillPolygon().toPolygon()));
}

void TQuilSearch::resizeEvent(QResizeEvent *)
{
    // The list is placed again and closed, since its rows no longer match the new size.
    PlaceDropdown();
    ShowDropdown(false);
    const int t = QFontMetrics(myEdit->font()).height() + 2;
    // m is the margin: half the radius, or an eighth of the shorter side.
    const int m = fRadius != 0 ? fRadius / 2 : std::min(height(), width()) / 8;
    // The edit is one line plus 2 pixels high, never taller than the height minus the margin.
    const int e = std::max(0, std::min(t, height() - m));
    const int i = std::max(m, (height() - e) / 2);
    // Example: height 26, width 207, radius 0 and a 16-pixel font give t 18, m 3, e 18, i 4 and y
    // 4.
    const int y = (height() - 2 * i - e) / 2 + i;
    // r is the right limit left for the edit; each button is placed at it and then takes its width
    // plus spacing on both sides. Example: r 203 with a 24-wide button and spacing 2 puts the
    // button at x 181 and leaves r 175.
    int r = width() - i;
    const int spacing = fButtonSpacing;
    if (myButton) {
        myButton->move(i + r - myButton->width() - spacing, (height() - myButton->height()) / 2);
        r -= myButton->width() + 2 * spacing;
    }
    if (myXButton) {
        myXButton->move(i + r - myXButton->width() - spacing, (height() - myXButton->height()) / 2);
        r -= myXButton->width() + 2 * spacing;
    }
    // When a button exists the edit stops one spacing short of it.
    myEdit->setGeometry(i, y, std::max(0, myButton || myXButton ? r - spacing : r), e);
    ApplyRegion();
}

void TQuilSearch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The right-hand zone behind the search button is painted in the button background colour.
    const int zone = myButton ? myButton->width() + 2 * fButtonSpacing : 0;
    const QRect inner = rect().adjusted(0, 0, -1, -1);
    const int s = CornerSize();
    auto drawShape = [&](const QBrush &brush) {
        p.setPen(FPen);
        p.setBrush(brush);
        switch (FShape) {
        case qstRoundRectangle:
        case qstRoundSquare:
            p.drawRoundedRect(inner, s / 2.0, s / 2.0);
            p.save();
            // A rounded frame gets its square bottom-left corner by drawing the plain rectangle
            // again, clipped to that quarter, which matches the mask made in ApplyRegion.
            p.setClipRect(QRect(0, height() / 2 - 2, width() / 2 + 2, height() - height() / 2 + 2),
                          Qt::IntersectClip);
            p.drawRect(inner);
            p.restore();
            break;
        case qstCircle:
            p.drawEllipse(inner);
            break;
        default:
            p.drawRect(inner);
            break;
        }
    };
    p.save();
    // The shape is drawn twice under complementary clips: the field's brush on the left, the
    // button colour in the zone.
    p.setClipRect(QRect(0, 0, width() - zone, height()));
    drawShape(FBrush);
    p.restore();
    if (zone > 0) {
        p.setClipRect(QRect(width() - zone, 0, zone, height()));
        drawShape(QBrush(ToQColor(fButtonBackground)));
    }
}

bool TQuilSearch::event(QEvent *e)
{
    // A new parent may mean a new window, so the list follows it there, hidden, and the mask is
    // redone.
    if (e->type() == QEvent::ParentChange && myDropdown) {
        // The list lies on the form so that it can cover other controls.
        QWidget *form = window();
        if (form != this)
            myDropdown->setParent(form);
        myDropdown->hide();
        ApplyRegion();
    } else if (e->type() == QEvent::Show) {
        // The edit and the search button are shown explicitly; the clear button's visibility is
        // left to UpdateXButton.
        myEdit->show();
        if (myButton)
            myButton->show();
    }
    return QWidget::event(e);
}

void TQuilSearch::hideEvent(QHideEvent *e)
{
    // A hidden box closes its list and removes the application filter.
    ShowDropdown(false);
    QWidget::hideEvent(e);
}

bool TQuilSearch::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == myEdit) {
        if (e->type() == QEvent::FocusIn) {
            // Gaining focus marks the search on without calling OnEnableSearch.
            fSearchEnabled = true;
        } else if (e->type() == QEvent::ShortcutOverride) {
            // Escape ends a search in the box and nothing else: the window's own Escape (closing
            // the help, stopping) waits for the next one.
            auto *ke = static_cast<QKeyEvent *>(e);
            // With empty text and no open list, Escape is left to the window's shortcuts.
            if (ke->key() == Qt::Key_Escape && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
                && (!myEdit->text().isEmpty() || (myDropdown && myDropdown->isVisible()))) {
                e->accept();
                return true;
            }
            // The window's commands (Ctrl+U, Alt+S, ...) come first, as typing in the box must
            // not cost the user a command key: the edit keeps a key with Ctrl or Alt only when
            // no shortcut of the window has it (its key up still reaches EditKeyUp, so Ctrl+A
            // selects all as well).
            const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
            if (ke->modifiers() & command) {
                // An ignored ShortcutOverride lets the window's shortcut take the key first.
                e->ignore();
                return true;
            }
        } else if (e->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(e);
            const int key = ke->key();
            const bool plain = (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            // These keys are eaten on press so the line edit does not act on them; EditKeyUp acts
            // on the release.
            if (plain && (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down
                          || key == Qt::Key_Return || key == Qt::Key_Enter))
                return true;  // handled when the key goes up
        } else if (e->type() == QEvent::KeyRelease) {
            auto *ke = static_cast<QKeyEvent *>(e);
            // Auto-repeat releases are skipped, so holding a key acts once, when it is let go.
            if (!ke->isAutoRepeat())
                EditKeyUp(ke->key(), ke->modifiers());
            return false;
        }
        return false;
    }
    return QWidget::eventFilter(watched, e);
}

bool TQuilSearch::ApplicationClick(QObject *watched, QEvent *e)
{
    // Only clicks that arrive while the list is shown are looked at.
    if (fFilterInstalled && myDropdown && myDropdown->isVisible()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(e);
            auto *w = qobject_cast<QWidget *>(watched);
            // Only a left or right button press, release or double-click on a widget outside the
            // list, the edit and the box closes the list.
            if (w && (me->button() == Qt::LeftButton || me->button() == Qt::RightButton)
                // The list's viewport and scroll bar are parts of the list.
                && w != myDropdown && !myDropdown->isAncestorOf(w) && w != myEdit && w != this)
                ShowDropdown(false);
            break;
        }
        default:
            break;
        }
    }
    // The click is still delivered.
    return false;
}

namespace {
bool IsSearchKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Digits and letters count as search keys with any modifiers.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return true;
    switch (key) {
    case Qt::Key_Backspace: case Qt::Key_Clear: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Escape: case Qt::Key_Space:
        return true;
    case Qt::Key_Asterisk: case Qt::Key_Plus: case Qt::Key_Minus: case Qt::Key_Period: case Qt::Key_Slash:
        // The keypad's operator keys count, but not the same keys on the main keyboard.
        return modifiers & Qt::KeypadModifier;
    default:
        return false;
    }
}
} // namespace

void TQuilSearch::EditKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    // Releasing a search key while no search is on turns it on, focusing the edit and calling
    // OnEnableSearch(true).
    if (!GetSearchEnabled() && IsSearchKey(key, modifiers))
        SetSearchEnabled(true);
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        TakeSelectedRow();
    } else if (plain && key == Qt::Key_Escape) {
        SetSearchEnabled(false);
    } else if (plain && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        SelectDropdownItem(key == Qt::Key_Up ? -1 : 1, true);
    } else if (key == Qt::Key_A && mods == Qt::ControlModifier) {
        myEdit->selectAll();
    } else if (key != 0) {
        PartialSearch();
    }
}
