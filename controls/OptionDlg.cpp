/*
 * Builds and runs an options dialog from an XML definition held by its owner: a list of pages on
 * the left, the chosen page's controls in a scroll area on the right, OK and Cancel below. Each
 * page is built anew whenever it is chosen or the width it was laid out for changes. Every control
 * carries a pointer to its XML element, through which values are loaded from and written back to
 * the owner, commands are sent and enabling rules are checked. Two counters steer this: fLoading
 * marks the changes the dialog makes itself, and optionChangeCounter decides which changes send
 * their command and whether the dialog is passed along.
 */
#include "OptionDlg.h"

#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "DialogMessage.h"
#include "DragPanel.h"
#include "QuilShape.h"
#include "foundation/AsciiCase.h"
#include "foundation/Colors.h"
#include "foundation/RegConfig.h"
#include "foundation/RichText.h"
#include "foundation/XML.h"
#include "foundation/gui/WindowPlaces.h"

namespace {

// Property names under which controls carry their data: kElement holds the XML element pointer as
// an integer, and the others mark a control's kind or keep a label's full or measured text.
const char *const kElement = "optionElement";
const char *const kUpDownEdit = "upDownEdit";
const char *const kLabelOption = "labelOption";
const char *const kEllipsis = "ellipsis";
const char *const kFullText = "fullText";
// The text a wrapped label option was measured with when the page was laid out.
const char *const kMeasuredText = "measuredText";
const char *const kPicture = "optionPicture";
const char *const kPanel = "optionPanel";
const char *const kBox = "optionBox";
const char *const kFormName = "OptionDlg";

// One option's radio buttons are not auto-exclusive (they may lie in different panels), so Qt
// would let a click or Space uncheck the checked one, leaving the page without a choice while
// the option keeps its value. Here a click or Space only ever checks.
class TOptionRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // QAbstractButton calls this when a click or Space would toggle the button; doing nothing for
    // a checked button is what keeps it checked.
    void nextCheckState() override
    {
        if (!isChecked())
            setChecked(true);
    }
};

// IsTrue and Is compare through AsciiEqualText, so every keyword and attribute value in the
// definition follows that function's matching rules.
bool IsTrue(const QString &text)
{
    return AsciiEqualText(text, u"True");
}

bool Is(const QString &text, QStringView what)
{
    return AsciiEqualText(text, what);
}

// Integers in the usual notations: decimal or "$" hexadecimal.
std::optional<int> IntFromText(const QString &text)
{
    // The text is trimmed first, so " 12 " reads as 12. "$FF" reads as hexadecimal 255, and a "$"
    // value above the int range wraps through the unsigned read, so "$FFFFFFFF" gives -1. Empty or
    // malformed text gives nullopt.
    const QString t = text.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = int(t.mid(1).toUInt(&ok, 16));
    else
        v = t.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// For attributes where missing or malformed text means the default: IntOr("", 10) gives 10.
int IntOr(const QString &text, int fallback)
{
    return IntFromText(text).value_or(fallback);
}

// A choice's stored value is its element text, falling back to TITLE, and its caption is the
// reverse: <CHOICE TITLE="Large">L</CHOICE> stores "L" and shows "Large", and a choice with only a
// TITLE uses it for both.
QString ChoiceValue(const TXMLElement *choice)
{
    return choice->Value().isEmpty() ? choice->GetAttribute(QStringLiteral("TITLE")) : choice->Value();
}

QString ChoiceCaption(const TXMLElement *choice)
{
    const QString title = choice->GetAttribute(QStringLiteral("TITLE"));
    return title.isEmpty() ? choice->Value() : title;
}

// Only direct child elements named CHOICE, in document order; this order becomes the item order of
// combo boxes and radio groups.
QList<TXMLElement *> Choices(const TXMLElement *e)
{
    QList<TXMLElement *> list;
    for (TXMLElement *c : e->Elements())
        if (Is(c->Name(), u"CHOICE"))
            list << c;
    return list;
}

// Only direct children of the container are searched, so an ANCHOR can name only a sibling; an
// empty name never matches.
QWidget *ChildNamed(QWidget *container, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    for (QObject *o : container->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && AsciiEqualText(w->objectName(), name))
            return w;
    return nullptr;
}

// Radio button options are named "Option_Value": "Size_Large" gives "Size", and a name without "_"
// is the option itself.
QString OptionOfRadio(const QString &name)
{
    const qsizetype us = name.indexOf(QLatin1Char('_'));
    return us < 0 ? name : name.left(us);
}

// Without an ellipsis mode the text is set as given, and the label grows to fit unless it wraps or
// is a heading of fixed width. With a mode, the full text is kept in kFullText and in the tooltip,
// and the shown text is elided to the label's current width; "Path" elides in the middle so that
// both ends of a path stay visible.
void SetLabelText(QLabel *label, const QString &text)
{
    const QString mode = label->property(kEllipsis).toString();
    if (mode.isEmpty()) {
        label->setText(text);
        if (!label->wordWrap() && !label->property("fixedWidth").toBool())
            label->adjustSize();
        return;
    }
    label->setProperty(kFullText, text);
    label->setToolTip(text);
    const Qt::TextElideMode elide = Is(mode, u"Path") ? Qt::ElideMiddle : Qt::ElideRight;
    label->setText(label->fontMetrics().elidedText(text, elide, label->width()));
}

int Right(const QWidget *w)
{
    return w->x() + w->width();
}

int Bottom(const QWidget *w)
{
    return w->y() + w->height();
}

// ok reports whether StringToColor accepted the text; the colour is returned either way, so
// callers must check ok before using it.
QColor Colour(const QString &text, bool &ok)
{
    TColor c = 0;
    ok = StringToColor(text, c);
    return ToQColor(c);
}

} // namespace

// ---- Up-down ---------------------------------------------------------------------------------

TOptionUpDown::TOptionUpDown(QWidget *parent, QWidget *edit) : QWidget(parent), fEdit(edit)
{
    // The two arrow buttons are found again by their object names "up" and "down" whenever
    // SetPosition lays them out.
    auto *up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setObjectName(QStringLiteral("up"));
    auto *down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName(QStringLiteral("down"));
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
    // A held arrow repeats, and each repeat goes through Step.
    up->setAutoRepeat(true);
    down->setAutoRepeat(true);
    resize(18, 24);
}

// A max below min is raised to min and an increment of 0 becomes 1, so each step moves. The
// current position is clamped again into the new range: position 15 with range 0..10 becomes 10.
void TOptionUpDown::SetRange(int min, int max, int increment)
{
    fMin = min;
    fMax = std::max(min, max);
    fIncrement = increment == 0 ? 1 : increment;
    SetPosition(fPosition);
}

// Clamps the position, writes the number into the edit when it is a line edit, and lays the arrows
// out as the top and bottom halves of the current height (at height 23, up gets 11 and down 12);
// callers call it again after a resize for that layout.
void TOptionUpDown::SetPosition(int position)
{
    fPosition = std::clamp(position, fMin, fMax);
    if (auto *edit = qobject_cast<QLineEdit *>(fEdit))
        edit->setText(QString::number(fPosition));
    const int half = height() / 2;
    if (auto *up = findChild<QToolButton *>(QStringLiteral("up")))
        up->setGeometry(0, 0, width(), half);
    if (auto *down = findChild<QToolButton *>(QStringLiteral("down")))
        down->setGeometry(0, half, width(), height() - half);
}

// Clicked runs only when the position really moved: at the maximum the up arrow changes nothing
// and reports nothing. A negative increment reverses the arrows.
void TOptionUpDown::Step(int direction)
{
    const int before = fPosition;
    SetPosition(fPosition + direction * fIncrement);
    if (fPosition != before && Clicked)
        Clicked();
}

// ---- The dialog ------------------------------------------------------------------------------

void TOptionDlg::Register()
{
    // Every options dialog the owner class makes from now on is one of these, parented to whatever
    // window is active at that moment.
    TQuilOptionsDlg::SetDefaultDialogFactory([](TQuilOptionsDlg &owner) -> std::unique_ptr<IOptionDialog> {
        return std::make_unique<TOptionDlg>(&owner, QApplication::activeWindow());
    });
}

TOptionDlg::TOptionDlg(TQuilOptionsDlg *owner, QWidget *parent) : QDialog(parent), od(owner)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Options"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The custom title strip holds a label and a rule under it. The strip and the label are drag
    // handles that move the frameless window through eventFilter; the strip shows only for a
    // definition whose STYLE is Custom.
    pCustomTitle = new QWidget(this);
    pCustomTitle->setObjectName(QStringLiteral("pCustomTitle"));
    pCustomTitle->setAutoFillBackground(true);
    lTitle = new QLabel(pCustomTitle);
    lTitle->setObjectName(QStringLiteral("lTitle"));
    sLine = new TQuilShape(pCustomTitle);
    sLine->setObjectName(QStringLiteral("sLine"));
    sLine->SetShape(qstRectangle);
    pCustomTitle->installEventFilter(this);
    lTitle->installEventFilter(this);

    tvMain = new QTreeWidget(this);
    tvMain->setObjectName(QStringLiteral("tvMain"));
    tvMain->setHeaderHidden(true);
    tvMain->setRootIsDecorated(false);
    tvMain->setItemsExpandable(false);
    tvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Choosing a page in the list builds it. CreatePages fills the list with this signal blocked,
    // so only a real choice, or setVisible's first one, builds a page.
    connect(tvMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            ShowPage(item->text(0));
    });

    sbMain = new QScrollArea(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setWidgetResizable(false);
    sbMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's width is set to fit the viewport, so it only ever scrolls vertically; because the
    // vertical bar is always on, it never changes the width pages are laid out for.
    sbMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The corner handle resizes the frameless window by dragging, handled in eventFilter.
    lSizeCorner = new QLabel(QStringLiteral("⊿"), this);
    lSizeCorner->setObjectName(QStringLiteral("lSizeCorner"));
    lSizeCorner->setCursor(Qt::SizeFDiagCursor);
    lSizeCorner->installEventFilter(this);

    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    aOK = new QAction(QStringLiteral("&OK"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aOK->setProperty("category", QStringLiteral("Buttons"));
    aCancel = new QAction(QStringLiteral("&Cancel"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    aCancel->setProperty("category", QStringLiteral("Buttons"));
    addAction(aOK);
    addAction(aCancel);
    // Both buttons go through the actions, so a click and any extra shortcut set in CreatePages
    // end the dialog in the same way.
    connect(aOK, &QAction::triggered, this, [this] { accept(); });
    connect(aCancel, &QAction::triggered, this, [this] { reject(); });
    connect(bOK, &QPushButton::clicked, aOK, &QAction::trigger);
    connect(bCancel, &QPushButton::clicked, aCancel, &QAction::trigger);

    tTimer = new QTimer(this);
    tTimer->setObjectName(QStringLiteral("tTimer"));
    connect(tTimer, &QTimer::timeout, this, [this] { tTimerTimer(); });
    // The relayout timer gathers a burst of width changes into one rebuild, 100 ms after the last.
    // resizeEvent starts it, and so does a label value whose wrapped height changed.
    fRelayout = new QTimer(this);
    fRelayout->setObjectName(QStringLiteral("tRelayout"));
    fRelayout->setSingleShot(true);
    fRelayout->setInterval(100);
    connect(fRelayout, &QTimer::timeout, this, [this] {
        if (fCurrentPage.isEmpty())
            return;
        // Only the width changed: the page is not shown anew and sends no preview commands again
        // (whether this happens before the owner looks depends on when the window system answers).
        fRelayingOut = true;
        ShowPage(fCurrentPage);
        fRelayingOut = false;
    });
    resize(640, 480);
}

TOptionDlg::~TOptionDlg() = default;

// The list's left edge is the margin; 8 is used while the list still sits at x 0, before the first
// layout.
int TOptionDlg::Margin() const
{
    return tvMain->x() > 0 ? tvMain->x() : 8;
}

// Reads back the raw XML element pointer MakeControl stored, so the element must outlive the
// control. A null control or one without the property gives null: this separates page controls
// from helpers such as box captions and the radio buttons inside a group.
TXMLElement *TOptionDlg::ElementOf(const QObject *control)
{
    return control ? reinterpret_cast<TXMLElement *>(control->property(kElement).value<quintptr>()) : nullptr;
}

bool TOptionDlg::ShowModal()
{
    return exec() == QDialog::Accepted;
}

// Walks from the element up through its owners as long as they are elements, and the first
// non-empty value wins: a page-level VSPACE applies to every option on the page unless one sets
// its own.
QString TOptionDlg::Inherited(const TXMLElement *e, const QString &name) const
{
    for (const TXMLElementHolder *h = e; h && h->IsElement(); h = h->Owner()) {
        const QString v = h->AsElement()->GetAttribute(name);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

// Reads an optional minus, a whole number and an optional suffix. Without a suffix the number is
// pixels; with one, it is the width of the suffix repeated that many times in the given font, so
// "3m" is the width of "mmm". Text without leading digits, such as "Fit", gives the fallback.
int TOptionDlg::HorizontalValue(const QString &text, int fallback, const QFont &font) const
{
    static const QRegularExpression form(QStringLiteral("^\\s*(-?)(\\d*)(.*)$"));
    const auto m = form.match(text);
    if (!m.hasMatch() || m.captured(2).isEmpty())
        return fallback;
    int value = m.captured(2).toInt();
    const QString suffix = m.captured(3);
    if (!suffix.isEmpty())
        value = QFontMetrics(font).horizontalAdvance(suffix.repeated(value));
    return m.captured(1).isEmpty() ? value : -value;
}

// The same form with a decimal number. Any suffix multiplies it by the font's line height, so
// "1.5x" with a 14-pixel line gives 21, and "2.5" alone rounds to 3. A number that does not parse,
// such as "1.2.3", gives the fallback.
int TOptionDlg::VerticalValue(const QString &text, int fallback, const QFont &font) const
{
    static const QRegularExpression form(QStringLiteral("^\\s*(-?)([\\d.]*)(.*)$"));
    const auto m = form.match(text);
    if (!m.hasMatch() || m.captured(2).isEmpty())
        return fallback;
    bool ok = false;
    double value = m.captured(2).toDouble(&ok);
    if (!ok)
        return fallback;
    if (!m.captured(3).isEmpty())
        value *= QFontMetrics(font).height();
    const int pixels = int(std::lround(value));
    return m.captured(1).isEmpty() ? pixels : -pixels;
}

// Sets font and colours from the element's attributes, or through Inherited from its owners when
// inherited is true. A FONT-STYLE sets bold and italic together, so any value other than the named
// ones clears both. A BACKGROUND also turns background filling on; without it the window colour
// would not be painted.
void TOptionDlg::ApplyFonts(QWidget *control, const TXMLElement *e, bool inherited) const
{
    auto attr = [&](const char *name) {
        const QString n = QString::fromLatin1(name);
        return inherited ? Inherited(e, n) : e->GetAttribute(n);
    };
    QFont f = control->font();
    if (auto size = IntFromText(attr("FONT-SIZE")); size && *size > 0)
        f.setPointSize(*size);
    if (const QString name = attr("Font-Name"); !name.isEmpty())
        f.setFamily(name);
    if (const QString style = attr("FONT-STYLE"); !style.isEmpty()) {
        f.setBold(Is(style, u"Bold") || Is(style, u"BoldItalic"));
        f.setItalic(Is(style, u"Italic") || Is(style, u"BoldItalic"));
    }
    control->setFont(f);
    QPalette p = control->palette();
    bool ok = false;
    // Labels, the page and panels get the colour in the Text role as well, so it reaches their
    // text whichever role their style draws with.
    if (const QColor c = Colour(attr("COLOUR"), ok); ok) {
        p.setColor(QPalette::WindowText, c);
        if (qobject_cast<QLabel *>(control) || control == fPage || control->property(kPanel).toBool())
            p.setColor(QPalette::Text, c);
    }
    if (const QColor c = Colour(attr("BACKGROUND"), ok); ok) {
        p.setColor(QPalette::Window, c);
        control->setAutoFillBackground(true);
    }
    control->setPalette(p);
}

// The offset from a control's top to the middle of its text, so that two controls can share a text
// line ("VPOSITION Text" in Place); an up-down answers for its edit. With a 13-pixel font, a
// 23-pixel push button gives 18 and a 23-pixel check box 17. Other kinds give 0.
int TOptionDlg::TextMiddle(QWidget *control) const
{
    if (auto *ud = qobject_cast<TOptionUpDown *>(control))
        return TextMiddle(ud->Edit());
    const int fh = std::abs(control->fontMetrics().height());
    const int h = control->height();
    if (qobject_cast<QPushButton *>(control))
        return (fh + h) / 2;
    // Qt centres the text of every one of these kinds, edit boxes included.
    if (qobject_cast<QLabel *>(control) || qobject_cast<QCheckBox *>(control) || qobject_cast<QComboBox *>(control) ||
        qobject_cast<QRadioButton *>(control) || qobject_cast<QLineEdit *>(control))
        return (fh + h - 1) / 2;
    return 0;
}

// ---- Pages -----------------------------------------------------------------------------------

void TOptionDlg::CreatePages()
{
    // Without an owner or a definition the dialog stays empty.
    TXMLElement *root = od ? od->xmlDefinition() : nullptr;
    if (!root)
        return;
    TXMLElement *title = root->GetFirstElementByName(QStringLiteral("TITLE"));
    // The dialog's title is the TITLE element's TITLE attribute, else its NAME.
    QString titleText = title ? title->GetAttribute(QStringLiteral("TITLE")) : QString();
    if (title && titleText.isEmpty())
        titleText = title->GetAttribute(QStringLiteral("NAME"));
    // STYLE Custom draws the title inside the window and drops the system frame. Any other style
    // keeps a normal frame and title bar, and hides the custom strip and the size corner.
    const bool custom = Is(root->GetAttribute(QStringLiteral("STYLE")), u"Custom");
    if (custom) {
        lTitle->setText(titleText);
        if (title) {
            ApplyFonts(lTitle, title, true);
            ApplyFonts(pCustomTitle, title, true);
        }
        lTitle->adjustSize();
        lTitle->move(Margin(), 6);
        sLine->SetPen(QPen(lTitle->palette().color(QPalette::WindowText)));
        sLine->SetBrush(lTitle->palette().color(QPalette::Window));
        // The rule sits as far below the title as the title sits below the strip's top, and the
        // strip ends that same distance under the rule; the rule's width is set in resizeEvent.
        sLine->setGeometry(Margin(), 2 * lTitle->y() + lTitle->height(), 100, 4);
        pCustomTitle->setFixedHeight(sLine->y() + sLine->height() + lTitle->y());
        pCustomTitle->show();
        lSizeCorner->show();
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    } else {
        setWindowTitle(titleText.isEmpty() ? QStringLiteral("Options") : titleText);
        pCustomTitle->hide();
        lSizeCorner->hide();
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }

    ApplyFonts(this, root, true);
    if (root->hasAttribute(QStringLiteral("BACKGROUND")))
        setAutoFillBackground(true);

    // Extra shortcuts of the two buttons ("OK=Alt+O;Cancel=..."), each list split at ",". A key the
    // button's own mnemonic already gives is left to the button: two owners would cancel each other.
    for (const QString &pair : root->GetAttribute(QStringLiteral("SHORTCUTS")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString which = pair.left(eq).trimmed();
        QAction *action = Is(which, u"OK") ? aOK : Is(which, u"Cancel") ? aCancel : nullptr;
        QPushButton *button = action == aOK ? bOK : bCancel;
        if (!action)
            continue;
        QList<QKeySequence> keys;
        // With "OK=Alt+O,Return" the OK action gets Return only, since Alt+O is already the
        // mnemonic of "&OK". A later pair for the same button replaces the earlier list.
        for (const QString &k : pair.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QKeySequence key(k.trimmed(), QKeySequence::PortableText);
            if (!key.isEmpty() && key != QKeySequence::mnemonic(button->text()))
                keys << key;
        }
        action->setShortcuts(keys);
    }

    // The page list.
    if (TXMLElement *pages = root->GetFirstElementByName(QStringLiteral("PAGES")))
        ApplyFonts(tvMain, pages, true);
    // PAGES and INDEX may both set the list's font and colours; INDEX is applied last, so it wins
    // where both set something.
    if (TXMLElement *index = root->GetFirstElementByName(QStringLiteral("INDEX")))
        ApplyFonts(tvMain, index, true);
    {
        // The list takes the window's colours, so it looks like part of the dialog rather than an
        // edit field.
        QPalette p = tvMain->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        p.setColor(QPalette::Text, p.color(QPalette::WindowText));
        tvMain->setPalette(p);
    }
    const QSignalBlocker block(tvMain);
    tvMain->clear();
    int widest = 0;
    if (TXMLElement *pages = root->GetFirstElementByName(QStringLiteral("PAGES"))) {
        // A page marked HIDDEN gets no item and so cannot be chosen. An item holds only its text,
        // and that text is what ShowPage receives when the item is chosen.
        for (TXMLElement *page : pages->Elements()) {
            if (!Is(page->Name(), u"PAGE") || TQuilOptionsDlg::BooleanFromValue(page->GetAttribute(QStringLiteral("HIDDEN"))))
                continue;
            QString text = page->GetAttribute(QStringLiteral("TITLE"));
            if (text.isEmpty())
                text = page->GetAttribute(QStringLiteral("NAME"));
            new QTreeWidgetItem(tvMain, {text});
            widest = std::max(widest, QFontMetrics(tvMain->font()).horizontalAdvance(text));
        }
    }
    // The list is as wide as its widest title plus room for a scroll bar, its frame, the focus
    // margins and 10 pixels.
    tvMain->setFixedWidth(widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * tvMain->frameWidth() + 10 +
                          2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin));
    // A resize event to the current size runs the layout again, since the title strip's height and
    // the list's width have just changed.
    QResizeEvent re(size(), size());
    resizeEvent(&re);
}

void TOptionDlg::resizeEvent(QResizeEvent *event)
{
    // fBaseHeight follows the height the user or the window system gave the dialog: a height that
    // differs from what SizeForm last asked for, arriving outside SizeForm, becomes both the base
    // and the requested height. SizeForm's own resizes set fSizingForPage and leave the base
    // alone.
    QDialog::resizeEvent(event);
    if (!fSizingForPage && height() != fRequestedHeight)
        fBaseHeight = fRequestedHeight = height();
    const int m = Margin() > 0 ? Margin() : 8;
    const int pad = 2;
    // Layout from top to bottom: the title strip, then the list and the page area side by side,
    // then the buttons at the bottom right, left of the size corner. The area is at least 20
    // pixels tall and the page area at least 40 wide.
    int top = pad;
    if (!pCustomTitle->isHidden()) {
        pCustomTitle->setGeometry(pad, pad, width() - 2 * pad, pCustomTitle->height());
        top = Bottom(pCustomTitle);
    }
    const QSize ok = bOK->sizeHint().expandedTo(QSize(80, 0));
    const int buttonsTop = height() - pad - m - ok.height();
    const int areaTop = top + m;
    const int areaHeight = std::max(20, buttonsTop - m - areaTop);
    tvMain->setGeometry(m, areaTop, tvMain->width(), areaHeight);
    const int sbLeft = tvMain->width() + 2 * m;
    sbMain->setGeometry(sbLeft, areaTop, std::max(40, width() - sbLeft - m), areaHeight);
    lSizeCorner->adjustSize();
    lSizeCorner->move(width() - pad - 4 - lSizeCorner->width(), height() - pad - lSizeCorner->height());
    bCancel->setGeometry(lSizeCorner->x() - m - ok.width(), buttonsTop, ok.width(), ok.height());
    bOK->setGeometry(bCancel->x() - m - ok.width(), buttonsTop, ok.width(), ok.height());
    if (!pCustomTitle->isHidden())
        sLine->resize(std::max(10, Right(sbMain) - sLine->x() - pad), sLine->height());
    // Only a width the page was not laid out for starts the relayout timer; a change of height
    // alone just resizes the scroll area.
    const int containerWidth = sbMain->width() - 2 * sbMain->frameWidth() - sbMain->verticalScrollBar()->sizeHint().width();
    if (fPage && containerWidth != fLaidOutWidth && !fCurrentPage.isEmpty())
        fRelayout->start();
}

void TOptionDlg::setVisible(bool visible)
{
    // Runs at the first showing: builds the page list, restores the saved place and last page, and
    // takes the restored height as the base height. The list is scanned from the end, so of two
    // pages with the same title the later one is chosen; with no match the first page is.
    // setCurrentItem then builds the page through the list's signal.
    if (visible && !fPagesCreated) {
        fPagesCreated = true;
        // Before the window exists: the title style decides its frame.
        CreatePages();
        QString page;
        if (od && od->RegConfig()) {
            RestoreLocation(*od->RegConfig(), this, false, true, QString::fromLatin1(kFormName));
            page = od->RegConfig()->GetString(QStringLiteral("OptionsDlgPage"));
        }
        fBaseHeight = fRequestedHeight = height();
        QTreeWidgetItem *chosen = nullptr;
        for (int i = tvMain->topLevelItemCount() - 1; i >= 0 && !chosen; --i)
            if (tvMain->topLevelItem(i)->text(0) == page)
                chosen = tvMain->topLevelItem(i);
        if (!chosen)
            chosen = tvMain->topLevelItem(0);
        if (chosen)
            tvMain->setCurrentItem(chosen);
    }
    QDialog::setVisible(visible);
}

// Mouse events on the title strip, its label and the size corner move or resize the window. A left
// press, unless maximized, records the global position and the pressed widget; each move applies
// the difference since the last one; the release ends the drag. These events are consumed, so the
// widgets themselves never see them.
bool TOptionDlg::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                       event->type() == QEvent::MouseButtonRelease;
    if (mouse && (w == pCustomTitle || w == lTitle || w == lSizeCorner)) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && !isMaximized()) {
            currentDragPos = me->globalPosition().toPoint();
            currentDragControl = w;
            fResizeDrag = w == lSizeCorner;
            return true;
        }
        if (event->type() == QEvent::MouseMove && currentDragControl == w) {
            const QPoint now = me->globalPosition().toPoint();
            const QPoint delta = now - currentDragPos;
            if (fResizeDrag) {
                // A resize never goes below the minimum size, and the width keeps room for the
                // vertical scroll bar while it is visible.
                const int extra = sbMain->verticalScrollBar()->isVisible() ? sbMain->verticalScrollBar()->width() : 0;
                resize(std::max(minimumWidth() + extra, width() + delta.x()), std::max(minimumHeight(), height() + delta.y()));
            } else {
                move(pos() + delta);
            }
            currentDragPos = now;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && currentDragControl == w) {
            currentDragControl = nullptr;
            // After a resize drag the page is built once at its final width, not on every move.
            // This is a plain ShowPage, so unlike the relayout timer its values are loaded and
            // commands sent again.
            if (fResizeDrag && !fCurrentPage.isEmpty())
                ShowPage(fCurrentPage);
            return true;
        }
        return false;
    }
    // Releasing the mouse on a label that Place gave a buddy, the text beside a check box or radio
    // button, acts on that button.
    if (auto *label = qobject_cast<QLabel *>(watched); label && event->type() == QEvent::MouseButtonRelease) {
        if (label->buddy())
            TextClick(label);
    }
    return QDialog::eventFilter(watched, event);
}

// Saves the current page and the place whether the dialog is accepted or rejected, and stops the
// page timer so that no ONTIMER command arrives after the dialog ends.
void TOptionDlg::done(int result)
{
    if (od && od->RegConfig()) {
        od->RegConfig()->SetString(QStringLiteral("OptionsDlgPage"), fCurrentPage);
        // The height the user gave it, not that of a tall page shown last.
        const QRect place(geometry().topLeft(), QSize(width(), fBaseHeight > 0 ? fBaseHeight : height()));
        od->RegConfig()->SaveLocation(QString::fromLatin1(kFormName), place, true, isMaximized());
    }
    tTimer->stop();
    QDialog::done(result);
}

void TOptionDlg::ShowPage(const QString &name)
{
    // The shortcuts made for the previous page's controls are deleted, since those controls are
    // about to go.
    for (QAction *a : std::as_const(fPageActions))
        delete a;
    fPageActions.clear();
    // A page built again for a new width keeps its timer going: each rebuild would put its
    // command off again.
    if (!fRelayingOut)
        tTimer->stop();
    fRelayout->stop();
    // The page may be rebuilt from inside one of its own controls' handlers: free it later.
    if (QWidget *old = sbMain->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    fCurrentPage = name;
    fPage = new QWidget;
    fPage->setObjectName(QStringLiteral("page"));
    // The width the page is laid out for is the scroll area's width less its frame and scroll bar;
    // it is recorded so that resizeEvent can tell when a rebuild is needed.
    const int containerWidth = sbMain->width() - 2 * sbMain->frameWidth() - sbMain->verticalScrollBar()->sizeHint().width();
    fLaidOutWidth = containerWidth;
    fPage->resize(containerWidth, 10);

    TXMLElement *page = od ? TQuilOptionsDlg::PageFromXML(od->xmlDefinition(), name) : nullptr;
    QSize needed(0, 0);
    if (page)
        needed = ProcessPageControls(fPage, page);
    // The page is at least as tall as the viewport, so a short page still fills it with its own
    // background.
    fPage->resize(containerWidth, std::max(needed.height() + Margin(), sbMain->viewport()->height()));
    sbMain->setWidget(fPage);
    fPage->show();

    if (fRelayingOut) {
        // The same page at another size: its values were loaded and its commands sent when it
        // was shown; laying it out again repeats neither.
        ++fLoading;
        // Raising the counter by 5 puts every change the refresh causes far above 1 (from 0,
        // optionChange runs at 6), so no command goes out, not even a "!" one, which needs the
        // counter below -1.
        optionChangeCounter += 5;
        RefreshPageValues(fPage);
        optionChangeCounter -= 5;
        --fLoading;
    } else {
        // The quiet load sets every control from the stored values and sends only "!" commands.
        // The second load then sends the ordinary command of any control whose value changed in
        // between, for example because one of those commands changed an option.
        LoadValues(fPage, true);
        LoadValues(fPage, false);
    }
    SizeForm(needed);
}

// Sets the minimum size from the page's needed width, capped to the screen's work area, and from
// eight title lines plus two button heights, then fits the height. Example: a page needing 300
// with an 8-pixel margin wants 308; with 198 inside the page area's frame and a dialog 400 high,
// the target is 510, capped to the work area and never below the base height.
void TOptionDlg::SizeForm(QSize needed)
{
    // fSizingForPage stays set through the resize below, so resizeEvent does not take this height
    // as the user's base height.
    const QScopedValueRollback<bool> sizing(fSizingForPage, true);
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1280, 1024);
    const int m = Margin();
    const int neededWidth = std::min(needed.width(), work.width() - sbMain->x() - 3 * m);
    const int titleHeight = lTitle->isVisible() ? lTitle->height() : fontMetrics().height();
    // The page area keeps room for its scroll bar, which the layout of the page does not count.
    const int scrollBar = sbMain->verticalScrollBar()->sizeHint().width() + 2 * sbMain->frameWidth();
    setMinimumSize(sbMain->x() + neededWidth + 3 * m + scrollBar, sbMain->y() + 8 * titleHeight + 2 * bOK->height());
    // The page's own height holds a margin below its lowest control; the frame takes its part too.
    // A page that needs more than the dialog's own height makes it taller, up to the work area;
    // a page that needs less gives that back.
    const int want = needed.height() + m;
    const int have = sbMain->height() - 2 * sbMain->frameWidth();
    const int base = std::max(fBaseHeight, minimumHeight());
    const int target = std::max(base, std::min(work.height(), height() + want - have));
    fRequestedHeight = target;
    if (target != height())
        resize(width(), target);
}

// fLoading marks every change the refresh causes as the dialog's own. A quiet load also lowers
// optionChangeCounter by 5, so from 0 those changes run at -4, where only "!" commands go out.
void TOptionDlg::LoadValues(QWidget *container, bool quiet)
{
    ++fLoading;
    if (quiet)
        optionChangeCounter -= 5;
    RefreshPageValues(container);
    if (quiet)
        optionChangeCounter += 5;
    --fLoading;
}

// ---- Building --------------------------------------------------------------------------------

QSize TOptionDlg::ProcessPageControls(QWidget *container, TXMLElement *element)
{
    // Lays out a container's children in document order and returns the rightmost edge of its
    // left-anchored controls and the lowest line reached; the caller sizes the page or panel from
    // these.
    QList<QWidget *> toFront;
    // The first line starts level with the list's top, measured inside the page, and never above
    // the margin: with no title strip and the list at y 10, controls start at 10.
    int line = tvMain->y() - (pCustomTitle->isHidden() ? 0 : Bottom(pCustomTitle));
    line = std::max(line, Margin());
    int lowest = line;
    int widest = 0;
    ApplyFonts(container, element, true);
    QWidget *openBox = nullptr;
    bool skipping = false;
    for (TXMLElement *child : element->Elements()) {
        const QString tag = child->Name();
        const bool disabled = IsTrue(child->GetAttribute(QStringLiteral("DISABLED")));
        // A disabled HEADING hides itself and everything after it up to the next heading; a
        // disabled OPTION or PANEL hides only itself. Other tags ignore DISABLED.
        if (Is(tag, u"HEADING")) {
            skipping = disabled;
            if (disabled)
                continue;
        } else if (skipping) {
            continue;
        }
        if ((Is(tag, u"OPTION") || Is(tag, u"PANEL")) && disabled)
            continue;
        MakeControl(container, child, toFront, line, lowest, openBox);
    }
    // Only the page itself starts the timer, from its TIMER in seconds. A timer that is already
    // running, as kept through a relayout, is not restarted, so its ONTIMER command is not put
    // off.
    if (container == fPage) {
        const int seconds = IntOr(element->GetAttribute(QStringLiteral("TIMER")), 0);
        if (seconds > 0 && !tTimer->isActive()) {
            tTimer->setInterval(seconds * 1000);
            tTimer->start();
        }
    }
    // Raising happens after all controls exist, so a control brought to the front also covers
    // those made after it.
    for (QWidget *w : std::as_const(toFront))
        w->raise();
    for (QObject *o : container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isHidden() || !ElementOf(w))
            continue;
        // Right-anchored controls follow the container's right edge and do not count toward its
        // needed width; neither do controls pushed left of 0.
        if (!(ControlAnchors(w) & akRight) && w->x() >= 0)
            widest = std::max(widest, Right(w));
    }
    return QSize(widest, lowest);
}

// SHORTCUT gives a window-wide key that acts on the control through onAction. The action goes into
// fPageActions, so the next ShowPage deletes it together with the page. A key that does not parse
// is ignored.
void TOptionDlg::AddShortcut(QWidget *control, TXMLElement *e)
{
    const QString text = e->GetAttribute(QStringLiteral("SHORTCUT"));
    if (text.isEmpty())
        return;
    const QKeySequence key(text, QKeySequence::PortableText);
    if (key.isEmpty() || key[0].key() == Qt::Key_unknown)
        return;
    auto *action = new QAction(this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setProperty("control", QVariant::fromValue(static_cast<QObject *>(control)));
    connect(action, &QAction::triggered, this, [this, action] { onAction(action); });
    addAction(action);
    fPageActions << action;
}

// Makes the control for one element, places it and moves line and lowest on. Returns the control
// (the arrows for an up-down), or null for a closing BOX and for unknown tags or option types.
// openBox carries a BOX opened earlier in the same container until its closing element.
QWidget *TOptionDlg::MakeControl(QWidget *container, TXMLElement *e, QList<QWidget *> &toFront, int &line,
                                 int &lowest, QWidget *&openBox)
{
    const QString tag = e->Name();
    const QString name = e->GetAttribute(QStringLiteral("NAME"));
    const QString title = e->GetAttribute(QStringLiteral("TITLE"));
    const int m = Margin();
    // Only controls tagged here carry an element, and only they take part in values, enabling and
    // the container's needed width.
    auto tagControl = [&](QWidget *w, const QString &objectName) {
        w->setObjectName(objectName);
        w->setProperty(kElement, QVariant::fromValue(quintptr(e)));
        w->show();
    };
    // For controls placed with advance off, which get their final height after Place: the next
    // line starts below the control plus VSPACE.
    auto advanceAfter = [&](QWidget *w) {
        line = Bottom(w) + IntOr(Inherited(e, QStringLiteral("VSPACE")), 0);
        lowest = std::max(lowest, line);
    };

    if (Is(tag, u"HEADING")) {
        // HEADING-PREFIX goes before the heading's text, and the label is later moved left by the
        // prefix's width, so the heading's own text starts where the other controls start.
        const QString prefix = Inherited(e, QStringLiteral("HEADING-PREFIX"));
        auto *l = new QLabel(prefix + (e->Value().isEmpty() ? title : e->Value()), container);
        tagControl(l, name);
        QFont f = l->font();
        if (auto size = IntFromText(Inherited(e, QStringLiteral("HEADING-FONT-SIZE"))); size && *size > 0)
            f.setPointSize(*size);
        if (const QString family = Inherited(e, QStringLiteral("Heading-Font-Name")); !family.isEmpty())
            f.setFamily(family);
        const QString style = Inherited(e, QStringLiteral("HEADING-FONT-STYLE"));
        if (!style.isEmpty()) {
            f.setBold(Is(style, u"Bold") || Is(style, u"BoldItalic"));
            f.setItalic(Is(style, u"Italic") || Is(style, u"BoldItalic"));
        }
        l->setFont(f);
        QPalette p = l->palette();
        bool ok = false;
        if (const QColor c = Colour(Inherited(e, QStringLiteral("HEADING-COLOUR")), ok); ok)
            p.setColor(QPalette::WindowText, c);
        if (const QColor c = Colour(Inherited(e, QStringLiteral("HEADING-BACKGROUND")), ok); ok) {
            p.setColor(QPalette::Window, c);
            l->setAutoFillBackground(true);
        }
        l->setPalette(p);
        l->adjustSize();
        // Every heading but the container's first control keeps its distance from what is above.
        bool first = true;
        for (QObject *o : container->children())
            if (o != l && ElementOf(o))
                first = false;
        if (!first)
            line += IntOr(Inherited(e, QStringLiteral("HEADING-VSPACE")), 0);
        Place(l, e, line, lowest, toFront);
        l->move(l->x() - QFontMetrics(f).horizontalAdvance(prefix), l->y());
        SetControlAnchors(l, akLeft | akTop | akRight);
        l->setProperty("fixedWidth", true);
        // Headings span the container, leaving three times their indent free on the right, and
        // follow its right edge.
        l->resize(container->width() - 3 * l->x(), l->height());
        // With debug hints on, a heading shows its element's NAME as a tooltip.
        if (fShowDebugHints)
            l->setToolTip(name);
        return l;
    }

    if (Is(tag, u"TEXT") && Is(e->GetAttribute(QStringLiteral("CONTENT")), u"RTF")) {
        // RTF text goes into a read-only browser with no frame or scroll bars, on the container's
        // colour. Links are not followed: a click shows the address in a message box, passed as an
        // argument rather than placed in the message's own text.
        auto *rt = new QTextBrowser(container);
        // The text's pictures load through the one guarded loader.
        rt->setDocument(new richtext::TGuardedDocument(rt));
        tagControl(rt, name);
        rt->setFrameShape(QFrame::NoFrame);
        rt->setReadOnly(true);
        rt->setOpenLinks(false);
        rt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette p = rt->palette();
        p.setColor(QPalette::Base, container->palette().color(QPalette::Window));
        rt->setPalette(p);
        richtext::ReadRtf(*rt->document(), e->Value());
        // Addresses in the text become links, as the rich edit of the original platform detects them.
        static const QRegularExpression url(QStringLiteral("(https?://|mailto:|www\\.)[^\\s<>\"]+"));
        // Every match of the address pattern in each block becomes an underlined anchor whose
        // target is the matched text itself.
        for (QTextBlock b = rt->document()->begin(); b.isValid(); b = b.next()) {
            auto it = url.globalMatch(b.text());
            while (it.hasNext()) {
                const auto m2 = it.next();
                QTextCursor c(rt->document());
                c.setPosition(b.position() + int(m2.capturedStart()));
                c.setPosition(b.position() + int(m2.capturedEnd()), QTextCursor::KeepAnchor);
                QTextCharFormat fmt;
                fmt.setAnchor(true);
                fmt.setAnchorHref(m2.captured());
                fmt.setFontUnderline(true);
                c.mergeCharFormat(fmt);
            }
        }
        connect(rt, &QTextBrowser::anchorClicked, this, [](const QUrl &link) {
            DialogMessage(QStringLiteral("%1"), QStringLiteral("Hot Text"), dmOK, {link.toString()});
        });
        ApplyFonts(rt, e, false);
        Place(rt, e, line, lowest, toFront, false);
        SetControlAnchors(rt, akLeft | akTop | akRight);
        // The browser reaches the right margin, and its height is its text's height at this width
        // plus 2 pixels.
        const int w = container->width() - rt->x() - m;
        // Measured on a copy: the browser lays its own document out only once it has its size.
        const std::unique_ptr<QTextDocument> measure(rt->document()->clone());
        measure->setDefaultFont(rt->font());
        measure->setTextWidth(w);
        rt->setGeometry(rt->x(), rt->y(), w, int(std::ceil(measure->size().height())) + 2);
        advanceAfter(rt);
        return rt;
    }

    if (Is(tag, u"TEXT") || (Is(tag, u"OPTION") && Is(e->GetAttribute(QStringLiteral("TYPE")), u"Label"))) {
        // TEXT and label-type options become plain labels. Without WRAP or ELLIPSIS they take
        // their natural size; otherwise they reach to twice the margin from the right edge and
        // follow it.
        auto *l = new QLabel(e->Value().isEmpty() ? title : e->Value(), container);
        tagControl(l, name);
        if (Is(tag, u"OPTION")) {
            l->setProperty(kLabelOption, true);
            // Its value may be outside text (a server's reply, a file name): shown as written.
            l->setTextFormat(Qt::PlainText);
        }
        const bool wrap = IsTrue(e->GetAttribute(QStringLiteral("WRAP")));
        const QString ellipsis = e->GetAttribute(QStringLiteral("ELLIPSIS"));
        l->installEventFilter(this);
        if (!wrap && ellipsis.isEmpty()) {
            ApplyFonts(l, e, false);
            l->adjustSize();
            Place(l, e, line, lowest, toFront);
            return l;
        }
        ApplyFonts(l, e, false);
        Place(l, e, line, lowest, toFront, false);
        SetControlAnchors(l, akLeft | akTop | akRight);
        const int w = std::max(10, l->parentWidget()->width() - l->x() - 2 * m);
        // A label option shows its value, so the value is what is measured (its caption is
        // usually empty); a later value of another height lays the page out again.
        if (Is(tag, u"OPTION") && od) {
            l->setText(od->GetStringValue(name));
            l->setProperty(kMeasuredText, l->text());
        }
        // An ellipsis label is one line tall and shows its text shortened to fit; a wrapping label
        // is as tall as its text needs at this width.
        if (!ellipsis.isEmpty()) {
            l->setProperty(kEllipsis, Is(ellipsis, u"Path") ? QStringLiteral("Path") : QStringLiteral("End"));
            l->setGeometry(l->x(), l->y(), w, l->fontMetrics().height());
            SetLabelText(l, l->text());
        } else {
            l->setWordWrap(true);
            l->setGeometry(l->x(), l->y(), w, l->heightForWidth(w));
        }
        advanceAfter(l);
        return l;
    }

    if (Is(tag, u"IMAGE")) {
        // The picture copies the pixmap, scaling, alignment and size of the named label on the
        // owner's image panel. When none is found it has size 0 but keeps its place, so a later
        // value that names an image can show there.
        auto *picture = new QLabel(container);
        tagControl(picture, name);
        picture->setProperty(kPicture, true);
        if (QLabel *source = ImageFromXML(e)) {
            picture->setPixmap(source->pixmap());
            picture->setScaledContents(source->hasScaledContents());
            picture->setAlignment(source->alignment());
            picture->resize(source->size());
        } else {
            picture->resize(0, 0);
        }
        Place(picture, e, line, lowest, toFront);
        return picture;
    }

    // A BOX appears twice: the first opens it, and a later BOX whose ANCHOR names the open box
    // closes it. Closing stretches the box over every tagged visible control below its top, plus 5
    // pixels right and below: with the box at x 8 and the rightmost control ending at 199, it
    // becomes 197 wide. The box goes behind them and the next line starts 5 pixels plus VGAP under
    // it.
    if (Is(tag, u"BOX")) {
        const QString anchorName = e->GetAttribute(QStringLiteral("ANCHOR"));
        if (!anchorName.isEmpty() && openBox && AsciiEqualText(openBox->objectName(), anchorName)) {
            QRect enclose = openBox->geometry();
            for (QObject *o : container->children()) {
                auto *w = qobject_cast<QWidget *>(o);
                if (w && w != openBox && ElementOf(w) && w->y() > openBox->y() && !w->isHidden())
                    enclose = enclose.united(w->geometry());
            }
            openBox->setGeometry(openBox->x(), openBox->y(), enclose.right() + 1 + 5 - openBox->x(),
                                 enclose.bottom() + 1 + 5 - openBox->y());
            openBox->lower();
            line = Bottom(openBox) + 5 + VerticalValue(Inherited(e, QStringLiteral("VGAP")), 0, container->font());
            lowest = std::max(lowest, line);
            openBox = nullptr;
            return nullptr;
        }
        // Opening with a TITLE places the caption and starts the box as a 2-pixel strip through
        // the caption's middle, the caption kept in front so it stands over the box's top edge;
        // without a title the box itself is placed.
        auto *bevel = new QFrame(container);
        bevel->setFrameShape(QFrame::Box);
        bevel->setFrameShadow(QFrame::Sunken);
        tagControl(bevel, name);
        bevel->setProperty(kBox, true);
        if (!title.isEmpty()) {
            auto *caption = new QLabel(title, container);
            caption->setObjectName(name + QStringLiteral("Title"));
            caption->setAutoFillBackground(true);
            caption->adjustSize();
            caption->show();
            Place(caption, e, line, lowest, toFront);
            bevel->setGeometry(caption->x() - 5, caption->y() + caption->height() / 2, caption->width() + 10, 2);
            toFront << caption;
        } else {
            bevel->resize(10, 2);
            Place(bevel, e, line, lowest, toFront);
        }
        bevel->lower();
        openBox = bevel;
        return bevel;
    }

    // A panel lays out its own children from its own top, is sized to fit them, and is then
    // placed; panels are recursed into for values and enabling.
    if (Is(tag, u"PANEL")) {
        auto *panel = new QWidget(container);
        panel->setProperty(kPanel, true);
        tagControl(panel, name);
        panel->resize(container->width() - m, 10);
        const QSize size = ProcessPageControls(panel, e);
        panel->resize(size.width(), size.height());
        Place(panel, e, line, lowest, toFront);
        return panel;
    }

    if (!Is(tag, u"OPTION"))
        return nullptr;

    const QString type = e->GetAttribute(QStringLiteral("TYPE"));
    QWidget *control = nullptr;
    // A text option is LENGTH "m" characters wide, or the container's width less two margins.
    if (Is(type, u"Text")) {
        auto *edit = new QLineEdit(container);
        tagControl(edit, name);
        ApplyFonts(edit, e, false);
        const int length = IntOr(e->GetAttribute(QStringLiteral("LENGTH")), 0);
        const int w = length > 0 ? QFontMetrics(edit->font()).horizontalAdvance(QString(length, QLatin1Char('m')))
                                 : container->width() - 2 * m;
        edit->resize(w, edit->sizeHint().height());
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { optionChange(edit); });
        control = edit;
    } else if (Is(type, u"CheckBox") || Is(type, u"CheckBoxS")) {
        auto *box = new QCheckBox(title.isEmpty() ? name : title, container);
        tagControl(box, name);
        connect(box, &QCheckBox::toggled, this, [this, box] { optionChange(box); });
        control = box;
    } else if (Is(type, u"RadioButton")) {
        auto *radio = new TOptionRadioButton(title, container);
        tagControl(radio, name);
        // One option's buttons exclude each other by value, not by sharing a parent.
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (on)
                optionChange(radio);
        });
        control = radio;
    } else if (Is(type, u"UpDown")) {
        auto *edit = new QLineEdit(container);
        tagControl(edit, QStringLiteral("e") + name);
        edit->setProperty(kUpDownEdit, true);
        ApplyFonts(edit, e, false);
        const int min = IntOr(e->GetAttribute(QStringLiteral("MIN")), 0);
        const int max = IntOr(e->GetAttribute(QStringLiteral("MAX")), 10);
        const int digits = int(QString::number(std::max(std::abs(max), std::abs(min))).size());
        edit->resize(QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("-") + QString(digits, QLatin1Char('0'))) +
                         10 + 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4,
                     edit->sizeHint().height());
        Place(edit, e, line, lowest, toFront, false);
        auto *arrows = new TOptionUpDown(container, edit);
        tagControl(arrows, QStringLiteral("ud") + name);
        arrows->SetRange(min, max, IntOr(e->GetAttribute(QStringLiteral("Increment")), 1));
        arrows->Clicked = [this, arrows] { optionChange(arrows); };
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { optionChangeUpDownEdit(edit); });
        AddShortcut(edit, e);
        Place(arrows, e, line, lowest, toFront);
        arrows->setGeometry(Right(edit), edit->y(), arrows->width(), edit->height());
        // Lays the arrow buttons out again for the height just set.
        arrows->SetPosition(arrows->Position());
        return arrows;
    } else if (Is(type, u"TrackBar")) {
        // A slider starts at its minimum with ticks below, and is 150 pixels long in its own
        // direction.
        auto *slider = new QSlider(Is(e->GetAttribute(QStringLiteral("ORIENTATION")), u"Vertical") ? Qt::Vertical
                                                                                                     : Qt::Horizontal,
                                   container);
        tagControl(slider, name);
        const int min = IntOr(e->GetAttribute(QStringLiteral("MIN")), 0);
        slider->setRange(min, IntOr(e->GetAttribute(QStringLiteral("MAX")), 10));
        slider->setValue(min);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->resize(slider->orientation() == Qt::Horizontal ? QSize(150, slider->sizeHint().height())
                                                               : QSize(slider->sizeHint().width(), 150));
        connect(slider, &QSlider::valueChanged, this, [this, slider] { optionChange(slider); });
        control = slider;
    } else if (Is(type, u"Button")) {
        // A button is at least as wide as its style asks, and otherwise 75 pixels or its caption
        // if wider; WIDTH Min drops the 75. A click sends the button's NAME as a command through
        // optionButtonClick.
        auto *button = new QPushButton(title.isEmpty() ? name : title, container);
        tagControl(button, name);
        ApplyFonts(button, e, false);
        const QFontMetrics bfm(button->font());
        const int captionWidth = bfm.horizontalAdvance(button->text()) + 6;
        const bool minWidth = Is(Inherited(e, QStringLiteral("WIDTH")), u"Min");
        // The style's own padding comes on top, so that no caption is cut.
        const int w = std::max(button->sizeHint().width(), minWidth ? captionWidth : std::max(75, captionWidth));
        button->resize(w, std::max(bfm.height() + 6, button->sizeHint().height()));
        connect(button, &QPushButton::clicked, this, [this, button] { optionButtonClick(button); });
        control = button;
    } else if (Is(type, u"ComboBox")) {
        // Each combo item keeps its CHOICE element, and nothing is selected until values load.
        // WIDTH Fit makes the box as wide as its widest caption, another WIDTH is read by
        // HorizontalValue, and either gets 25 pixels more; with no width the box takes its size
        // hint.
        auto *combo = new QComboBox(container);
        tagControl(combo, name);
        ApplyFonts(combo, e, false);
        int widestItem = 0;
        for (TXMLElement *c : Choices(e)) {
            combo->addItem(ChoiceCaption(c), QVariant::fromValue(quintptr(c)));
            widestItem = std::max(widestItem, QFontMetrics(combo->font()).horizontalAdvance(ChoiceCaption(c)));
        }
        combo->setCurrentIndex(-1);
        const QString widthText = Inherited(e, QStringLiteral("WIDTH"));
        const int w = Is(widthText, u"Fit") ? widestItem : HorizontalValue(widthText, 0, combo->font());
        combo->resize(w > 0 ? std::max(w + 25, combo->minimumSizeHint().width()) : combo->sizeHint().width(),
                      combo->sizeHint().height());
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { optionChange(combo); });
        control = combo;
    } else if (Is(type, u"RadioGroup")) {
        // A radio group's buttons exclude each other through a QButtonGroup, and each keeps its
        // CHOICE element. Five choices in two columns make three rows, and the fourth choice opens
        // the second column.
        auto *group = new QGroupBox(title.isEmpty() ? name : title, container);
        tagControl(group, name);
        group->setProperty("radioGroup", true);
        ApplyFonts(group, e, false);
        auto *buttons = new QButtonGroup(group);
        buttons->setExclusive(true);
        const QList<TXMLElement *> choices = Choices(e);
        const int columns = std::max(1, IntOr(Inherited(e, QStringLiteral("COLUMNS")), 1));
        const int rows = std::max(1, int((choices.size() + columns - 1) / columns));
        const QFontMetrics gfm(group->font());
        int widestItem = 0;
        int itemHeight = gfm.height();
        QList<QRadioButton *> radios;
        for (TXMLElement *c : choices) {
            auto *rb = new QRadioButton(ChoiceCaption(c), group);
            rb->setProperty("choice", QVariant::fromValue(quintptr(c)));
            buttons->addButton(rb);
            radios << rb;
            widestItem = std::max(widestItem, gfm.horizontalAdvance(rb->text()));
            itemHeight = std::max(itemHeight, rb->sizeHint().height());
        }
        const QString widthText = Inherited(e, QStringLiteral("WIDTH"));
        int w = Is(widthText, u"Fit") ? std::max((widestItem + 20) * columns, gfm.horizontalAdvance(group->title()) + 20)
                                      : HorizontalValue(widthText, 0, group->font());
        // Any width found also gets 30 pixels per column.
        w = w > 0 ? w + 30 * columns : group->sizeHint().width();
        const QString heightText = Inherited(e, QStringLiteral("HEIGHT"));
        const int titleHeight = gfm.height() + 4;
        // HEIGHT Fit gives one row more than needed plus half a row, and any height is at least
        // the title, the rows and 8 pixels.
        int h = Is(heightText, u"Fit") ? itemHeight * (rows + 1) + itemHeight / 2 : IntOr(heightText, 0);
        h = std::max(h, titleHeight + rows * itemHeight + 8);
        group->resize(w, h);
        // Items run down each column, then on to the next, as the original group fills them.
        const int columnWidth = (w - 16) / columns;
        for (int i = 0; i < radios.size(); ++i) {
            const int col = i / rows;
            const int row = i % rows;
            radios[i]->setGeometry(8 + col * columnWidth, titleHeight + 2 + row * itemHeight, columnWidth - 4, itemHeight);
        }
        // Only the button turned on reports, so one choice makes one change, not two.
        connect(buttons, &QButtonGroup::buttonToggled, this, [this, group](QAbstractButton *, bool on) {
            if (on)
                optionChange(group);
        });
        control = group;
    } else {
        return nullptr;
    }

    // Check boxes and radio buttons are at least as wide as their text plus two line heights, so
    // the indicator does not push the text out of sight.
    ApplyFonts(control, e, false);
    if (qobject_cast<QCheckBox *>(control) || qobject_cast<QRadioButton *>(control)) {
        const QFontMetrics cfm(control->font());
        const auto *button = static_cast<QAbstractButton *>(control);
        control->resize(std::max(control->sizeHint().width(), cfm.horizontalAdvance(button->text()) + 2 * cfm.height()),
                        std::max(cfm.height(), control->sizeHint().height()));
    }
    AddShortcut(control, e);
    Place(control, e, line, lowest, toFront);
    return control;
}

// Places a control from its element's layout attributes. Without an anchor it starts on the
// current line, at the margin plus INDENT or centred. With an ANCHOR naming a sibling it is set
// relative to that sibling by HPOSITION and VPOSITION, and ATTACH can tie it to the container's
// sides. NUDGE and VNUDGE shift the result; unless advance is false or FLOW is set, the next line
// starts under it plus VSPACE.
void TOptionDlg::Place(QWidget *control, TXMLElement *e, int &line, int &lowest, QList<QWidget *> &toFront,
                       bool advance)
{
    QWidget *container = control->parentWidget();
    const int m = Margin();
    if (!qobject_cast<QLabel *>(control) || !control->property(kPicture).toBool())
        ApplyFonts(control, e, false);
    // ZORDER Top raises any control except labels once the container is built.
    if (!qobject_cast<QLabel *>(control) && Is(e->GetAttribute(QStringLiteral("ZORDER")), u"Top"))
        toFront << control;
    const QFont font = control->font();

    QWidget *anchor = ChildNamed(container, e->GetAttribute(QStringLiteral("ANCHOR")));
    if (anchor == control)
        anchor = nullptr;
    // A numeric HEIGHT sets the height; a WIDTH without a number keeps the current width.
    if (auto h = IntFromText(e->GetAttribute(QStringLiteral("HEIGHT"))))
        control->resize(control->width(), *h);
    control->resize(HorizontalValue(e->GetAttribute(QStringLiteral("WIDTH")), control->width(), font), control->height());

    const QString hpos = e->GetAttribute(QStringLiteral("HPOSITION"));
    const QString vpos = e->GetAttribute(QStringLiteral("VPOSITION"));
    const int gap = HorizontalValue(Inherited(e, QStringLiteral("GAP")), 0, font);
    const int vgap = VerticalValue(Inherited(e, QStringLiteral("VGAP")), 0, font);
    int left = m;
    int top = line;
    if (anchor) {
        if (auto *label = qobject_cast<QLabel *>(control); label && !qobject_cast<QLabel *>(anchor)) {
            // The text of the control it stands beside: clicking it acts on that control.
            label->setBuddy(anchor);
            label->installEventFilter(this);
        }
        if (Is(e->GetAttribute(QStringLiteral("HEIGHT")), u"Same"))
            control->resize(control->width(), anchor->height());
        if (Is(hpos, u"Same")) {
            left = anchor->x();
        } else if (Is(hpos, u"Text")) {
            left = anchor->x();
            if (auto *button = qobject_cast<QAbstractButton *>(anchor);
                button && (qobject_cast<QCheckBox *>(anchor) || qobject_cast<QRadioButton *>(anchor))) {
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QStyle::SubElement contents =
                    qobject_cast<QCheckBox *>(anchor) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
                left += button->style()->subElementRect(contents, &option, button).left();
            }
        } else if (Is(hpos, u"Next")) {
            left = Right(anchor) + gap;
        } else if (Is(hpos, u"Previous")) {
            left = anchor->x() - control->width() - gap;
        } else if (Is(hpos, u"Centre")) {
            left = anchor->x() + (anchor->width() - control->width()) / 2;
        } else if (Is(hpos, u"Right")) {
            // Right ends the control at the anchor's right edge plus GAP and makes it follow the
            // container's right side; a right-following label anchor on the same line is shortened
            // by the control's width and gap so that the two do not overlap.
            left = Right(anchor) + gap - control->width();
            SetControlAnchors(control, akTop | akRight);
            if (qobject_cast<QLabel *>(anchor) && (ControlAnchors(anchor) & akRight) &&
                (Is(vpos, u"Same") || Is(vpos, u"Text")))
                anchor->resize(anchor->width() - control->width() - gap, anchor->height());
        }
        if (Is(vpos, u"Same"))
            top = anchor->y();
        else if (Is(vpos, u"Text"))
            top = anchor->y() + TextMiddle(anchor) - TextMiddle(control);
        else if (Is(vpos, u"Centre"))
            top = anchor->y() + (anchor->height() - control->height()) / 2;
        else if (Is(vpos, u"Bottom"))
            top = Bottom(anchor) - control->height();
        else if (Is(vpos, u"Below"))
            top = Bottom(anchor);
        top += vgap;
        // ATTACH is any mix of the letters T, B, L and R in either case, replacing the anchors set
        // above; "TR" follows the top and the right side.
        if (const QString attach = e->GetAttribute(QStringLiteral("ATTACH")); !attach.isEmpty()) {
            TAnchors sides = 0;
            const QString a = attach.toUpper();
            if (a.contains(QLatin1Char('T')))
                sides |= akTop;
            if (a.contains(QLatin1Char('B')))
                sides |= akBottom;
            if (a.contains(QLatin1Char('L')))
                sides |= akLeft;
            if (a.contains(QLatin1Char('R')))
                sides |= akRight;
            SetControlAnchors(control, sides);
        }
        if (Is(e->GetAttribute(QStringLiteral("FLOW")), u"OnTop"))
            toFront << control;
    } else {
        if (Is(hpos, u"Centre"))
            left = (container->width() - control->width()) / 2;
        else
            left = m + IntOr(Inherited(e, QStringLiteral("INDENT")), 0);
        top = line + vgap;
    }
    top += VerticalValue(e->GetAttribute(QStringLiteral("VNUDGE")), 0, font);
    left += HorizontalValue(e->GetAttribute(QStringLiteral("NUDGE")), 0, font);
    control->move(left, top);
    // Any FLOW value, not only OnTop, leaves the line where it was, so the next control can sit on
    // the same line.
    if (advance && !e->hasAttribute(QStringLiteral("FLOW"))) {
        line = Bottom(control) + IntOr(Inherited(e, QStringLiteral("VSPACE")), 0);
        lowest = std::max(lowest, line);
    }
}

// ---- Values ----------------------------------------------------------------------------------

QString TOptionDlg::ExpandImageName(const QString &text, const std::function<QString(const QString &)> &value)
{
    // One pass from left to right: a value that itself holds "%name%" is not expanded again.
    QString result;
    // "%Theme%_logo" asks value for "Theme" and appends "_logo"; a lone "%" without a partner
    // stays, with the rest of the text, as written.
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            result += text.mid(pos);
            break;
        }
        result += text.mid(pos, open - pos);
        result += value(text.mid(open + 1, close - open - 1));
        pos = close + 1;
    }
    return result;
}

// The image name comes from IMAGE, else the element's text, else NAME, with %option% parts
// replaced by option values so a picture can change with an option; it is matched by name anywhere
// under the owner's image panel.
QLabel *TOptionDlg::ImageFromXML(TXMLElement *element) const
{
    if (!od || !od->ImagePanel())
        return nullptr;
    QString name = element->GetAttribute(QStringLiteral("IMAGE"));
    if (name.isEmpty())
        name = element->Value();
    if (name.isEmpty())
        name = element->GetAttribute(QStringLiteral("NAME"));
    name = ExpandImageName(name, [this](const QString &option) { return od->GetStringValue(option); });
    for (QLabel *l : od->ImagePanel()->findChildren<QLabel *>())
        if (AsciiEqualText(l->objectName(), name))
            return l;
    return nullptr;
}

// Every tagged radio button on the page, panels included, whose name starts with the option and
// "_" and goes on past it.
QList<QWidget *> TOptionDlg::getRadios(const QString &name) const
{
    QList<QWidget *> list;
    if (!fPage)
        return list;
    const QString prefix = name + QLatin1Char('_');
    for (QRadioButton *rb : fPage->findChildren<QRadioButton *>()) {
        if (!ElementOf(rb))
            continue;
        const QString n = rb->objectName();
        if (n.size() > prefix.size() && AsciiEqualText(QStringView(n).left(prefix.size()), prefix))
            list << rb;
    }
    return list;
}

// Sets each tagged child of the container from the owner's stored values, recursing into panels.
// Up-down edits are skipped because setting their arrows rewrites them. Setting a control fires
// its change signal, which reaches optionChange. The call for the page ends by checking the
// enabling rules again.
void TOptionDlg::RefreshPageValues(QWidget *container)
{
    if (!od)
        return;
    QSet<QString> radioOptions;
    const QObjectList children = container->children();
    for (QObject *o : children) {
        auto *w = qobject_cast<QWidget *>(o);
        TXMLElement *e = ElementOf(w);
        if (!e || w->property(kUpDownEdit).toBool())
            continue;
        const QString name = e->GetAttribute(QStringLiteral("NAME"));
        const int min = IntOr(e->GetAttribute(QStringLiteral("MIN")), 0);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            const QString v = od->GetStringValue(name);
            // Only a different text is set, so an unchanged edit reports no change.
            if (edit->text() != v)
                edit->setText(v);
        } else if (auto *label = qobject_cast<QLabel *>(w); label && label->property(kLabelOption).toBool()) {
            SetLabelText(label, od->GetStringValue(name));
            if (label->wordWrap() && label->text() != label->property(kMeasuredText).toString() &&
                label->heightForWidth(label->width()) != label->height()) {
                // What follows the label must move: the page is laid out again (not from inside
                // this walk over its controls).
                label->resize(label->width(), label->heightForWidth(label->width()));
                fRelayout->start();
            }
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            box->setChecked(od->GetBooleanValue(name));
        } else if (auto *ud = qobject_cast<TOptionUpDown *>(w)) {
            ud->SetPosition(IntFromText(od->GetStringValue(name)).value_or(min));
        } else if (auto *slider = qobject_cast<QSlider *>(w)) {
            slider->setValue(IntFromText(od->GetStringValue(name)).value_or(min));
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            const QString v = od->GetStringValue(name);
            int index = -1;
            for (int i = 0; i < combo->count() && index < 0; ++i)
                if (ChoiceValue(reinterpret_cast<TXMLElement *>(combo->itemData(i).value<quintptr>())) == v)
                    index = i;
            // A value that no item has leaves the combo with no selection.
            combo->setCurrentIndex(index);
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            const QString v = od->GetStringValue(name);
            QRadioButton *match = nullptr;
            const auto radios = group->findChildren<QRadioButton *>();
            for (QRadioButton *rb : radios)
                if (!match && ChoiceValue(reinterpret_cast<TXMLElement *>(rb->property("choice").value<quintptr>())) == v)
                    match = rb;
            // An exclusive group refuses to uncheck its last checked button, so exclusivity is
            // lifted to clear them all for a value no choice has, with signals blocked so that
            // clearing stores nothing.
            if (match) {
                match->setChecked(true);
            } else if (auto *buttons = group->findChild<QButtonGroup *>()) {
                const QSignalBlocker block(buttons);
                buttons->setExclusive(false);
                for (QRadioButton *rb : radios)
                    rb->setChecked(false);
                buttons->setExclusive(true);
            }
        } else if (qobject_cast<QRadioButton *>(w)) {
            // All buttons of one option are handled at the first of them, names compared in upper
            // case. If none carries the stored value, the first button is checked without a signal
            // so that the option still shows a choice.
            const QString option = OptionOfRadio(name);
            if (radioOptions.contains(option.toUpper()))
                continue;
            radioOptions.insert(option.toUpper());
            const QString v = od->GetStringValue(option);
            const QList<QWidget *> radios = getRadios(option);
            bool any = false;
            for (QWidget *r : radios)
                any = any || TQuilOptionsDlg::ValueFromElement(ElementOf(r)) == v;
            for (QWidget *r : radios) {
                auto *button = static_cast<QRadioButton *>(r);
                const bool on = any ? TQuilOptionsDlg::ValueFromElement(ElementOf(r)) == v : r == radios.first();
                // Unchecking, and the stand-in first button for a value no button has, say nothing.
                if (!on || !any) {
                    const QSignalBlocker block(button);
                    button->setChecked(on);
                } else {
                    // Checking the matching button is left unblocked, so optionChange runs and
                    // unchecks its siblings.
                    button->setChecked(true);
                }
            }
        } else if (w->property(kPanel).toBool()) {
            RefreshPageValues(w);
        } else if (auto *picture = qobject_cast<QLabel *>(w); picture && picture->property(kPicture).toBool()) {
            // The picture is looked up again, since its name may hold option values, and the new
            // image keeps its place inside the old rectangle by VPOSITION and HPOSITION: a
            // 20-pixel image centred where a 40-pixel one stood moves down 10.
            const QRect old = picture->geometry();
            QLabel *source = ImageFromXML(e);
            picture->setPixmap(source ? source->pixmap() : QPixmap());
            QSize size = source ? source->size() : QSize(0, 0);
            int x = old.x(), y = old.y();
            const QString vpos = e->GetAttribute(QStringLiteral("VPOSITION"));
            const QString hpos = e->GetAttribute(QStringLiteral("HPOSITION"));
            if (Is(vpos, u"Centre"))
                y = old.y() + (old.height() - size.height()) / 2;
            else if (Is(vpos, u"Bottom"))
                y = old.y() + old.height() - size.height();
            if (Is(hpos, u"Right"))
                x = old.x() + old.width() - size.width();
            else if (Is(hpos, u"Centre"))
                x = old.x() + (old.width() - size.width()) / 2;
            picture->setGeometry(x, y, size.width(), size.height());
        }
    }
    if (container == fPage)
        CheckEnabling(fPage);
}

// Handles a change from any page control: writes the shown value back to the owner, then sends the
// element's COMMAND and checks enabling. The counter stays raised for the whole call, so a change
// caused inside a command's callback or the refresh after it runs at a higher count and sends
// nothing.
void TOptionDlg::optionChange(QWidget *control)
{
    TXMLElement *e = ElementOf(control);
    if (!e || !od)
        return;
    ++optionChangeCounter;
    const QString name = e->GetAttribute(QStringLiteral("NAME"));
    const int min = IntOr(e->GetAttribute(QStringLiteral("MIN")), 0);
    // While values are loaded, a shown value that differs from the stored one is Qt's own doing (a
    // range clamping it, a fallback selection): it is not the user's and is not written back. The
    // commands go out as for any loaded value.
    bool quietArtefact = false;  // the radio buttons below need to know
    auto storeText = [&](const QString &option, const QString &value) {
        if (fLoading > 0 && od->GetStringValue(option) != value)
            quietArtefact = true;
        else
            od->SetStringValue(option, value);
    };
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        storeText(name, edit->text());
    } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
        if (fLoading > 0 && od->GetBooleanValue(name) != box->isChecked())
            quietArtefact = true;
        else
            od->SetBooleanValue(name, box->isChecked());
    } else if (qobject_cast<TOptionUpDown *>(control) || qobject_cast<QSlider *>(control)) {
        // The arrows and the slider store integers; a stored value that is not a number counts as
        // MIN when compared.
        const int position = qobject_cast<TOptionUpDown *>(control) ? static_cast<TOptionUpDown *>(control)->Position()
                                                                    : static_cast<QSlider *>(control)->value();
        if (fLoading > 0 && IntFromText(od->GetStringValue(name)).value_or(min) != position)
            quietArtefact = true;
        else
            od->SetIntgerValue(name, position);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        const quintptr data = combo->currentData().value<quintptr>();
        // No selection (a value none of the items has) writes nothing.
        if (data)
            storeText(name, ChoiceValue(reinterpret_cast<TXMLElement *>(data)));
    } else if (auto *group = qobject_cast<QGroupBox *>(control)) {
        QRadioButton *checked = nullptr;
        for (QRadioButton *rb : group->findChildren<QRadioButton *>())
            if (rb->isChecked())
                checked = rb;
        if (checked)
            storeText(name, ChoiceValue(reinterpret_cast<TXMLElement *>(checked->property("choice").value<quintptr>())));
    } else if (auto *rb = qobject_cast<QRadioButton *>(control)) {
        // A radio button stores its own element's value under the option. Unless that was an
        // artefact of loading, it is checked and its siblings unchecked without signals, since
        // they may lie in other panels and no group unchecks them.
        const QString option = OptionOfRadio(name);
        storeText(option, TQuilOptionsDlg::ValueFromElement(e));
        if (!quietArtefact) {
            if (!rb->isChecked()) {
                const QSignalBlocker block(rb);
                rb->setChecked(true);
            }
            for (QWidget *other : getRadios(option)) {
                if (other == rb)
                    continue;
                const QSignalBlocker block(other);
                static_cast<QRadioButton *>(other)->setChecked(false);
            }
        }
    }

    // A COMMAND starting with "!" also goes out during a quiet load, when the counter is below -1,
    // without the dialog, but not while the page is only laid out again. Every command goes out
    // for a change at 1, with the dialog, or at 0, without it; the page is then refreshed with its
    // differences marked as the dialog's own.
    QString command = e->GetAttribute(QStringLiteral("COMMAND"));
    const bool always = command.startsWith(QLatin1Char('!'));
    if (always)
        command.remove(0, 1);
    if (always && optionChangeCounter < -1 && !fRelayingOut)
        od->Callback(command, nullptr);
    if ((optionChangeCounter == 0 || optionChangeCounter == 1) && !command.isEmpty()) {
        od->Callback(command, optionChangeCounter == 1 ? this : nullptr);
        if (fPage) {
            ++fLoading;
            RefreshPageValues(fPage);
            --fLoading;
        }
    }
    if (fPage)
        CheckEnabling(fPage);
    --optionChangeCounter;
}

// Runs when editing ends. Text that is not a number counts as the minimum and SetPosition clamps,
// so "abc" gives MIN and 500 with MAX 100 gives 100, written back into the edit before the arrows
// report the change.
void TOptionDlg::optionChangeUpDownEdit(QWidget *edit)
{
    auto *line = qobject_cast<QLineEdit *>(edit);
    if (!line || !edit->parentWidget())
        return;
    auto *ud = qobject_cast<TOptionUpDown *>(ChildNamed(edit->parentWidget(), QStringLiteral("ud") + edit->objectName().mid(1)));
    if (!ud)
        return;
    ud->SetPosition(IntFromText(line->text()).value_or(ud->Min()));
    optionChange(ud);
}

// Panels first, then this container's tagged controls with an ENABLED rule: "Opt" follows the
// option's boolean value, "Opt=V" its equality with V, and "Opt!=V" the reverse, so "Mode!=Off"
// disables the control while Mode is Off.
void TOptionDlg::CheckEnabling(QWidget *container)
{
    if (!od)
        return;
    for (QObject *o : container->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->property(kPanel).toBool())
            CheckEnabling(w);
    for (QObject *o : container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        TXMLElement *e = ElementOf(w);
        if (!e)
            continue;
        const QString rule = e->GetAttribute(QStringLiteral("ENABLED"));
        if (rule.isEmpty())
            continue;
        const qsizetype eq = rule.indexOf(QLatin1Char('='));
        bool enabled = false;
        if (eq <= 0) {
            enabled = od->GetBooleanValue(rule);
        } else {
            QString option = rule.left(eq);
            const QString value = rule.mid(eq + 1);
            if (option.endsWith(QLatin1Char('!'))) {
                option.chop(1);
                enabled = od->GetStringValue(option) != value;
            } else {
                enabled = od->GetStringValue(option) == value;
            }
        }
        w->setEnabled(enabled);
    }
}

// ---- Buttons, shortcuts, labels, timer --------------------------------------------------------

void TOptionDlg::optionButtonClick(QWidget *button)
{
    // A page button sends its NAME to the owner as a command, with the dialog, then refreshes the
    // page with the differences marked as the dialog's own.
    TXMLElement *e = ElementOf(button);
    if (!e || !od)
        return;
    od->Callback(e->GetAttribute(QStringLiteral("NAME")), this);
    if (fPage) {
        ++fLoading;
        RefreshPageValues(fPage);
        --fLoading;
    }
}

// A shortcut acts as a click would: a checked radio button sends its change again, an unchecked
// one is checked, a check box toggles, a push button clicks, and any other control, an up-down's
// edit included, takes the focus. A disabled control ignores it.
void TOptionDlg::onAction(QAction *action)
{
    auto *control = qobject_cast<QWidget *>(action->property("control").value<QObject *>());
    if (!control || !control->isEnabled())
        return;
    if (auto *rb = qobject_cast<QRadioButton *>(control)) {
        if (rb->isChecked())
            optionChange(rb);
        else
            rb->setChecked(true);
    } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
        box->setChecked(!box->isChecked());
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        button->click();
    } else {
        control->setFocus();
    }
}

// A check box toggles; a radio button is only ever checked, never unchecked.
void TOptionDlg::TextClick(QLabel *label)
{
    QWidget *tied = label->buddy();
    if (!tied || !tied->isEnabled())
        return;
    if (auto *box = qobject_cast<QCheckBox *>(tied))
        box->setChecked(!box->isChecked());
    else if (auto *rb = qobject_cast<QRadioButton *>(tied); rb && !rb->isChecked())
        rb->setChecked(true);
}

// Each tick looks up the current page's ONTIMER command again, sends it with the dialog, and
// refreshes the page.
void TOptionDlg::tTimerTimer()
{
    if (!od)
        return;
    TXMLElement *page = TQuilOptionsDlg::PageFromXML(od->xmlDefinition(), fCurrentPage);
    const QString command = page ? page->GetAttribute(QStringLiteral("ONTIMER")) : QString();
    if (command.isEmpty())
        return;
    od->Callback(command, this);
    if (fPage) {
        ++fLoading;
        RefreshPageValues(fPage);
        --fLoading;
    }
}
