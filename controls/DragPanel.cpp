#include "DragPanel.h"

#include <algorithm>

#include <QChildEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTextBoundaryFinder>

#include "FormHelpers.h"
#include "QuilShape.h"

TAnchors ControlAnchors(const QWidget *control)
{
    const QVariant v = control->property("Anchors");
    return v.isValid() ? v.toInt() : (akLeft | akTop);
}

void SetControlAnchors(QWidget *control, TAnchors anchors)
{
    control->setProperty("Anchors", anchors);
}

int ControlTag(const QWidget *control) { return control->property("Tag").toInt(); }
void SetControlTag(QWidget *control, int tag) { control->setProperty("Tag", tag); }

TDragPanel::TDragPanel(QWidget *parent) : TQuilPanel(parent) {}

TDragPanel::~TDragPanel()
{
    fAligning = true;  // children die with us: nothing to lay out
}

void TDragPanel::SetActive(bool value)
{
    if (value == fActive)
        return;
    fActive = value;
    SetColor(fActive ? fActiveColor : fInactiveColor);
}

void TDragPanel::SetactiveColor(TColor value)
{
    fActiveColor = value;
    if (fActive)
        SetColor(value);
}

void TDragPanel::SetinactiveColor(TColor value)
{
    fInactiveColor = value;
    if (!fActive)
        SetColor(value);
}

void TDragPanel::SetHangingIndent(bool value)
{
    fHangingIndent = value;
    AlignControls();
}

void TDragPanel::SetControlXGap(int value)
{
    if (value == fControlXGap)
        return;
    fControlXGap = value;
    AlignControls();
}

void TDragPanel::SetControlYGap(int value)
{
    if (value == fControlYGap)
        return;
    fControlYGap = value;
    AlignControls();
}

void TDragPanel::SetFlowStyle(TFlowStyle value)
{
    fFlowStyle = value;
    AlignControls();
}

void TDragPanel::SetAutoWrap(bool value)
{
    fAutoWrap = value;
    AlignControls();
}

void TDragPanel::SetAutoSize(bool value)
{
    fAutoSize = value;
    if (!value) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    AlignControls();
}

bool TDragPanel::Managed(QWidget *w) const
{
    return w && w->parentWidget() == this && w != BackgroundImage() && !w->isWindow();
}

QList<QWidget *> TDragPanel::ControlList() const
{
    if (fMakePending) {
        // Whoever asks for the tiles gets them all; the maker ends the tiles to come.
        const std::function<void()> make = fMakePending;
        make();
    }
    return MadeControls();
}

void TDragPanel::SetPendingTiles(int count, QSize size, std::function<void()> make)
{
    count = make ? std::max(0, count) : 0;
    const bool relayout = count != fPendingCount || (count > 0 && size != fPendingSize);
    fPendingCount = count;
    fPendingSize = size;
    fMakePending = std::move(make);
    if (relayout)
        AlignControls();
}

void TDragPanel::SetPendingTileSize(QSize size)
{
    if (size == fPendingSize)
        return;
    fPendingSize = size;
    if (fPendingCount > 0)
        AlignControls();
}

QList<QWidget *> TDragPanel::MadeControls() const
{
    QList<QWidget *> list;
    for (QObject *o : fControls) {
        auto *w = static_cast<QWidget *>(o);  // only widgets are listed
        if (Managed(w))
            list.append(w);
    }
    return list;
}

int TDragPanel::GetControlIndex(QWidget *control) const
{
    return ControlList().indexOf(control);
}

void TDragPanel::SetControlIndex(QWidget *control, int index)
{
    const int from = fControls.indexOf(control);
    if (from < 0)
        return;
    fControls.removeAt(from);
    fControls.insert(std::clamp(index, 0, int(fControls.size())), control);
    AlignControls();
}

void TDragPanel::childEvent(QChildEvent *event)
{
    TQuilPanel::childEvent(event);
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType()) {
        auto *w = static_cast<QWidget *>(event->child());
        if (!fListed.contains(w)) {
            fListed.insert(w);
            fControls.append(w);
            w->installEventFilter(this);
        }
    } else if (event->type() == QEvent::ChildRemoved) {
        // The child may be half destroyed: compared as an object only.
        if (fListed.remove(event->child()))
            fControls.removeAt(fControls.lastIndexOf(event->child()));
        if (!fAligning)
            AlignControls();
    }
}

bool TDragPanel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Resize:
        if (!fAligning && watched->isWidgetType() && Managed(static_cast<QWidget *>(watched)))
            AlignControls();
        break;
    default:
        break;
    }
    return false;
}

void TDragPanel::resizeEvent(QResizeEvent *event)
{
    TQuilPanel::resizeEvent(event);
    if (!fAligning)
        AlignControls();
}

void TDragPanel::DisableAlign() { ++fAlignLevel; }

void TDragPanel::EnableAlign()
{
    if (fAlignLevel == 0 || --fAlignLevel > 0)
        return;
    if (fAlignPending)
        AlignControls();
}

void TDragPanel::AlignControls()
{
    if (fAligning)
        return;
    if (fAlignLevel > 0) {
        fAlignPending = true;
        return;
    }
    fAlignPending = false;
    fAligning = true;
    const QRect R = InnerRect();
    const bool rows = fFlowStyle <= fsRightLeftBottomTop;
    bool alongReversed = false, acrossReversed = false;
    switch (fFlowStyle) {
    case fsLeftRightTopBottom: case fsTopBottomLeftRight: break;
    case fsRightLeftTopBottom: case fsBottomTopLeftRight: alongReversed = true; break;
    case fsLeftRightBottomTop: case fsTopBottomRightLeft: acrossReversed = true; break;
    case fsRightLeftBottomTop: case fsBottomTopRightLeft: alongReversed = acrossReversed = true; break;
    }
    // Laid out along a line from 0 and across lines from 0, then turned into the flow style's
    // corner and directions.
    const int extent = rows ? R.width() : R.height();
    const int alongGap = rows ? fControlXGap : fControlYGap;
    const int acrossGap = rows ? fControlYGap : fControlXGap;
    int a = 0, c = 0, lineMax = 0;
    int indent = -1;
    int contentEnd = 0;
    const QList<QWidget *> list = MadeControls();
    // The tiles still to come are placed after the made ones, as shown tiles of their size.
    const qsizetype total = list.size() + fPendingCount;
    const auto sizeAt = [&](qsizetype i) { return i < list.size() ? list[i]->size() : fPendingSize; };
    const auto shownAt = [&](qsizetype i) { return i >= list.size() || !list[i]->isHidden(); };
    // The first child (a row's name column) keeps the start of every line only while the next
    // one fits beside it: in a row too narrow for that (a narrow pane, a large scale) the name
    // column gives the lines up and the others wrap below it from the row's start, within the row.
    bool indentFits = true;
    qsizetype second = -1;
    if (fHangingIndent && total > 1 && shownAt(0)) {
        for (qsizetype i = 1; i < total && second < 0; ++i)
            if (shownAt(i))
                second = i;
        if (second > 0) {
            const int first = rows ? sizeAt(0).width() : sizeAt(0).height();
            const int next = rows ? sizeAt(second).width() : sizeAt(second).height();
            indentFits = first + alongGap + next < extent;
        }
    }
    for (qsizetype i = 0; i < total; ++i) {
        QWidget *w = i < list.size() ? list[i] : nullptr;
        if (w && w->isHidden())
            continue;
        const QSize size = w ? w->size() : fPendingSize;
        const int along = rows ? size.width() : size.height();
        const int across = rows ? size.height() : size.width();
        const bool belowFirst = !indentFits && i == second;
        if (lineMax > 0 && (belowFirst || (a + along >= extent && fAutoWrap))) {
            c += lineMax + acrossGap;
            lineMax = 0;
            a = 0;
        }
        lineMax = std::max(lineMax, across);
        if (fHangingIndent && indentFits) {
            // Only the first child in flow order sets the indent; a hidden first child sets none.
            if (i == 0)
                indent = along + alongGap;
            else if (indent >= 0 && indent >= a)
                a = indent;
        }
        if (w) {
            int x, y;
            if (rows) {
                x = alongReversed ? R.left() + R.width() - a - size.width() : R.left() + a;
                y = acrossReversed ? R.top() + R.height() - c - size.height() : R.top() + c;
            } else {
                y = alongReversed ? R.top() + R.height() - a - size.height() : R.top() + a;
                x = acrossReversed ? R.left() + R.width() - c - size.width() : R.left() + c;
            }
            w->move(x, y);
        }
        contentEnd = std::max(contentEnd, c + across);
        a += along + alongGap;
    }
    emit OnAlignControls();
    if (fAutoSize) {
        // Fixed along the cross direction, so that a layout holding the panel keeps the size.
        if (rows)
            setFixedHeight(contentEnd + height() - R.height());
        else
            setFixedWidth(contentEnd + width() - R.width());
    }
    fAligning = false;
}

void TDragPanel::DisOverlap(const QString &name, TAnchorKind side, int gap, int overrideMargin)
{
    if (!fInfoArea || (side != akLeft && side != akRight))
        return;
    QWidget *named = nullptr;
    QList<QWidget *> children;
    for (QObject *o : fInfoArea->children())
        if (o->isWidgetType())
            children.append(static_cast<QWidget *>(o));
    for (QWidget *w : children)
        if (w->objectName().endsWith(name, Qt::CaseInsensitive)) {
            named = w;
            break;
        }
    if (!named)
        return;
    QRect r = named->geometry();
    if (side == akLeft)
        r.setLeft(overrideMargin);
    else
        r.setRight(fInfoArea->width() - overrideMargin - 1);

    QList<QWidget *> others;
    for (QWidget *w : children) {
        if (w == named || w->isHidden() || ControlTag(w) == -1 || !w->geometry().intersects(r))
            continue;
        if (!(ControlAnchors(w) & side))
            continue;
        if (side == akLeft ? w->x() <= r.left() : r.left() <= w->x())
            others.append(w);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](QWidget *p, QWidget *q) { return ControlTag(p) < ControlTag(q); });
    if (side == akRight) {
        int x = r.left() + r.width();
        for (qsizetype i = others.size() - 1; i >= 0; --i) {
            x -= others[i]->width() + gap;
            others[i]->move(x, others[i]->y());
        }
        for (QWidget *w : others) {
            const QRect g = w->geometry();
            const int gl = g.left(), gr = g.left() + g.width();
            if (gl >= r.left() && gr > r.left() && gl <= r.left() + r.width())
                r.setRight(gl - gap - 1);
        }
    } else {
        int x = r.left();
        for (qsizetype i = others.size() - 1; i >= 0; --i) {
            others[i]->move(x, others[i]->y());
            x += others[i]->width() + gap;
        }
        for (QWidget *w : others) {
            const QRect g = w->geometry();
            const int gl = g.left(), gr = g.left() + g.width();
            const int rr = r.left() + r.width();
            if (gr <= rr && gl < rr && gr >= r.left())
                r.setLeft(gr + gap);
        }
    }
    if (r != named->geometry())
        named->setGeometry(r);
}

void TDragPanel::SetVisibility(bool TorF, const QString &indicator, bool alwaysVisible)
{
    if (!fInfoArea)
        return;
    const QString suffix = QStringLiteral("Visible") + indicator;
    for (QObject *o : fInfoArea->children()) {
        if (!o->isWidgetType() || !o->objectName().endsWith(suffix, Qt::CaseInsensitive))
            continue;
        auto *w = static_cast<QWidget *>(o);
        if (alwaysVisible) {
            w->setVisible(true);
            w->setEnabled(TorF);
        } else
            w->setVisible(TorF);
    }
}

namespace {

// A prefix of text measuring more than budget (or the whole text), found by doubling so that
// only about twice what can show is ever measured: titles may run to thousands of characters.
QString MeasuredPrefix(const QString &text, const QFontMetrics &fm, int budget)
{
    qsizetype n = 64;
    while (n < text.size() && fm.horizontalAdvance(text.left(n)) <= budget)
        n *= 2;
    return text.left(n);
}

// text without its last character as the reader sees it (an emoji, a letter with its marks).
QString DropLastCharacter(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, previous));
}

// The text shortened in the middle so that the last path part stays whole.
QString PathEllipsis(const QString &text, const QFontMetrics &fm, int width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    const int cut = text.lastIndexOf(QLatin1Char('\\'));
    const QString tail = text.mid(cut);
    if (fm.horizontalAdvance(dots + tail) > width)
        return dots + tail;
    // No more of the head than the width can show.
    QString head = MeasuredPrefix(text.left(cut), fm, width);
    while (!head.isEmpty() && fm.horizontalAdvance(head + dots + tail) > width)
        head = DropLastCharacter(head);
    return head + dots + tail;
}

// Word-wrapped into size; when it does not fit, whole words are dropped from the end and "..."
// appended. A single word wider than the label is cut inside the word.
QString EndEllipsis(const QString &text, const QFontMetrics &fm, QSize size)
{
    auto fits = [&](const QString &t) {
        // A word wider than the label runs past its line instead of wrapping: that does not fit.
        const QRect r = fm.boundingRect(QRect(0, 0, size.width(), 1 << 20), Qt::TextWordWrap, t);
        return r.height() <= size.height() && r.width() <= size.width();
    };
    // Lines that can show, each holding at most the width (plus the blank it broke at).
    const int lines = std::max(1, size.height() / std::max(1, fm.lineSpacing()) + 1);
    const int budget = lines * (std::max(0, size.width()) + fm.maxWidth()) + fm.maxWidth();
    QString t = MeasuredPrefix(text, fm, budget);
    if (t.size() == text.size() && fits(text))
        return text;
    while (!t.isEmpty()) {
        int cut = t.lastIndexOf(QLatin1Char(' '));
        t = cut > 0 ? t.left(cut).trimmed() : DropLastCharacter(t);
        if (fits(t + QStringLiteral("...")))
            return t + QStringLiteral("...");
    }
    return QStringLiteral("...");
}

TColor ControlColor(const QWidget *w)
{
    if (auto *panel = qobject_cast<const TQuilPanel *>(w))
        return panel->Color();
    if (auto *shape = qobject_cast<const TQuilShape *>(w))
        return FromQColor(shape->Brush().color());
    return FromQColor(w->palette().color(w->backgroundRole()));
}

} // namespace

void TDragPanel::SetTitle(const QString &value, const TAdjustColor &adjustColor)
{
    if (!fInfoArea)
        return;
    QLabel *title = nullptr;
    QWidget *back = nullptr;
    for (QObject *o : fInfoArea->children()) {
        if (!o->isWidgetType())
            continue;
        const QString n = o->objectName();
        if (auto *label = qobject_cast<QLabel *>(o);
            label && (n.contains(QLatin1String("lCaption")) || n.contains(QLatin1String("lTitle"))))
            title = label;
        if (n.contains(QLatin1String("Back")))
            back = static_cast<QWidget *>(o);
    }
    if (!title)
        return;
    if (value == QString(QChar(2))) {
        title->clear();
        title->setToolTip(QString());
    } else if (value != QString(QChar(1))) {
        const QFontMetrics fm(title->font());
        const QString shown = value.contains(QLatin1Char('\\'))
                                  ? PathEllipsis(value, fm, title->width())
                                  : EndEllipsis(value, fm, title->size());
        title->setText(shown);
        title->setToolTip(PlainToolTip(value));
    }
    if (adjustColor) {
        const bool transparent = !title->autoFillBackground();
        TColor under;
        if (transparent && back && !back->isHidden())
            under = ControlColor(back);
        else if (transparent)
            under = ControlColor(fInfoArea);
        else
            under = ControlColor(title);
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, ToQColor(adjustColor(under)));
        title->setPalette(pal);
    }
}
