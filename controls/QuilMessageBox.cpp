/*
 * Builds a frameless, always-on-top message dialog with a title panel, a body of labels and
 * pictures, and a row of up to three buttons. setText parses the markup into labels and picture
 * snapshots. FormShow runs on the first show, or again when the checkbox appears after layout; it
 * sizes and places the body, moving it into a scroll area when the box would be taller than the
 * work area. FormShow then calls LayoutButtons, which fills the buttons from
 * MessageBoxButtonSet(inFlags), and Place, which positions the box by placement mode.
 * CreateMessageBox, QuilMessageDlg, QuilMessageDlgImages and QuilMessageNotice are the entry
 * points. Link clicks pass through MessageLinkUrl, which admits only web and mail addresses and
 * existing local paths under four folders, before reaching the replaceable opener.
 */
#include "QuilMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QUrl>
#include <QWindow>

#include "DragPanel.h"
#include "QuilLabel.h"
#include "QuilPanel.h"
#include "foundation/Folders.h"
#include "foundation/GeneralLog.h"
#include "foundation/Params.h"
#include "foundation/gui/FormHelpers.h"

// These are the rows MessageBoxButtonSet picks by index. TranslateMessageBoxButtons rewrites the
// captions in place, so a translation applies to every box made afterwards.
TMessageBoxButton MessageBoxButtons[7] = {
    {QStringLiteral("&OK"), mrOk, true, false},
    {QStringLiteral("&Yes"), mrYes, true, false},
    {QStringLiteral("&Abort"), mrAbort, false, false},
    {QStringLiteral("&No"), mrNo, false, true},
    {QStringLiteral("&Cancel"), mrCancel, false, true},
    {QStringLiteral("&Retry"), mrRetry, false, false},
    {QStringLiteral("&Ignore"), mrIgnore, false, false},
};
// Read by the constructor and again by CreateMessageBox, so a change affects only boxes made after
// it.
TColor MessageBoxColor = 0x00A0FF;
// Called only by QuilMessageDlg, with caption and text, before the box is built.
TMessageBoxHook MessageBoxHook;
// Set to 1 by a left press on a title and reset to 0 on release. It is shared by every box, which
// is why the destructor clears it when its own drag is unfinished.
int TitleDragMode = 0;

namespace {

// Layout in pixels. The body starts 9 pixels below the 30-pixel title, and the same 9 pixels are
// left below the body before the 42-pixel button panel. The button lefts give a gap of 177 - 96 -
// 75 = 6 between buttons.
constexpr int kBodyLeft = 14;
constexpr int kBodyTop = 39;
constexpr int kTitleHeight = 30;
constexpr int kButtonsHeight = 42;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 8;
constexpr int kButtonLefts[3] = {96, 177, 258};
constexpr TColor kTitleEndColor = 0x64C2FE;
constexpr TColor kButtonFontColor = 0x332E29;

// A function-local static, so the default opener exists on first use; SetMessageLinkOpener
// replaces it.
TMessageLinkOpener &LinkOpener()
{
    static TMessageLinkOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

// Fonts are sized in pixels to match the pixel constants of the layout.
QFont PixelFont(const QString &family, int pixels, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QString DisplayText(QString text)
{
    // Only CR LF becomes LF; a lone CR stays, and the split on '\n' below does not break at it.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The size a label takes for its text on one line per line break (no wrapping).
QSize TextSize(const QFont &font, const QString &text)
{
    // As the label measures what it draws (bounding rectangles, which may pass the advance by a
    // pixel): a box a pixel short shows its text cut with an ellipsis.
    const QFontMetrics fm(font);
    // Width takes the larger of advance and bounding width for each line. Height takes the larger
    // of lines times line spacing and the bounding height; for example, 3 lines at a spacing of 14
    // give at least 42.
    const QString shown = DisplayText(text);
    const QStringList lines = shown.split(u'\n');
    int width = 0;
    for (const QString &line : lines)
        width = std::max({width, fm.horizontalAdvance(line),
                          fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, line).width()});
    const int height = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, shown).height();
    return QSize(width, std::max(int(lines.size()) * fm.lineSpacing(), height));
}

// The text broken into lines no wider than width: at word boundaries, and inside a word only
// where the word alone is wider. Line breaks of the text stay.
QString WrapText(const QFont &font, const QString &text, int width)
{
    QStringList out;
    QTextOption option;
    // Breaks inside a word only when the word alone is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : DisplayText(text).split(u'\n')) {
        // Empty paragraphs are kept so blank lines of the text survive the join.
        if (paragraph.isEmpty()) {
            out << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // The blanks where a line was broken take no room at its end.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            while (lines[i].size() > 1 && lines[i].back().isSpace())
                lines[i].chop(1);
        out << lines;
    }
    return out.join(u'\n');
}

// Returns the first QMainWindow among the top-level widgets, or nullptr when there is none.
QWidget *MainForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

// path must already be canonical. A root that is empty or does not exist matches nothing, and the
// added '/' keeps "/data2" from passing as under "/data".
bool IsUnder(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return false;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    return path == canonicalRoot || path.startsWith(canonicalRoot + u'/');
}

} // namespace

QList<int> MessageBoxButtonSet(int buttons)
{
    // Wraps negative counts into 0 to 7, so -1 gives 7. The sets are: 0 OK; 1 OK, Cancel; 2 Abort,
    // Retry, Ignore; 3 Yes, No, Cancel; 4 Yes, No; 5 Cancel, Retry. Sets 6 and 7 have no buttons.
    switch (((buttons % 8) + 8) % 8) {
    case 0: return {0};
    case 1: return {0, 4};
    case 2: return {2, 5, 6};
    case 3: return {1, 3, 4};
    case 4: return {1, 3};
    case 5: return {4, 5};
    default: return {};
    }
}

void TranslateMessageBoxButtons(const std::function<QString(const QString &)> &translate)
{
    // Translates the captions as they stand, so a second call translates already translated
    // captions.
    for (TMessageBoxButton &b : MessageBoxButtons)
        b.caption = translate(b.caption);
}

// Returns an invalid URL for anything refused. http and https need a host and mailto a path; file
// URLs and bare absolute paths must exist and lie under one of the four roots. Any other scheme
// leaves path empty and is refused.
QUrl MessageLinkUrl(const QString &target)
{
    const QString t = target.trimmed();
    const qsizetype colon = t.indexOf(u':');
    // A scheme has at least two letters; one letter before ":" is a drive, never a scheme here.
    const QString scheme = colon > 1 ? t.left(colon).toLower() : QString();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QUrl url(t, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            return url;
        return {};
    }
    if (scheme == QLatin1String("mailto")) {
        const QUrl url(t, QUrl::StrictMode);
        return url.isValid() && !url.path().isEmpty() ? url : QUrl();
    }
    QString path;
    if (scheme == QLatin1String("file"))
        path = QUrl(t).toLocalFile();
    else if (scheme.isEmpty())
        path = QString(t).replace(u'\\', u'/');
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    // Resolves "..", and links that would lead out of the folders.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    const QString roots[] = {folders::DataRoot(), folders::PublicFolder(), folders::CommonDataFolder(),
                             QFileInfo(ProgramFile()).absolutePath()};
    for (const QString &root : roots)
        if (IsUnder(canonical, root))
            return QUrl::fromLocalFile(canonical);
    return {};
}

void SetMessageLinkOpener(TMessageLinkOpener opener)
{
    // An empty opener restores the default one.
    LinkOpener() = opener ? std::move(opener)
                          : TMessageLinkOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
}

// ---- TMessageBox ---------------------------------------------------------------------------

TMessageBox::TMessageBox()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("MessageBox"));
    setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    resize(kDesignedWidth, kDesignedHeight);

    // The body panel fills the whole form (see resizeEvent) and parents the title, the buttons and
    // the body parts.
    bpBody = new TQuilPanel(this);
    bpBody->setObjectName(QStringLiteral("bpBody"));
    bpBody->SetBevelOuter(bvNone);
    bpBody->SetBorderWidth(1);
    bpBody->SetShowCaption(false);
    bpBody->SetColor(MessageBoxColor);
    bpBody->SetisOpaque(true);

    pTitle = new TQuilPanel(bpBody);
    pTitle->setObjectName(QStringLiteral("pTitle"));
    pTitle->SetBevelOuter(bvNone);
    pTitle->setFont(PixelFont(QStringLiteral("Arial"), 14, true));
    pTitle->SetColor(MessageBoxColor);
    pTitle->SetColorEnd(kTitleEndColor);
    pTitle->SetGradientType(gtVertical);
    pTitle->setToolTip(QStringLiteral("Double-Click to copy the text below onto the clipboard"));
    // The filter drives dragging by the title and the double-click copy.
    pTitle->installEventFilter(this);

    pButtons = new TQuilPanel(bpBody);
    pButtons->setObjectName(QStringLiteral("pButtons"));
    pButtons->SetBevelOuter(bvNone);
    pButtons->SetShowCaption(false);
    pButtons->SetColor(MessageBoxColor);

    pmMenu = new QMenu(this);
    QAction *mCopy = pmMenu->addAction(QStringLiteral("&Copy"));
    connect(mCopy, &QAction::triggered, this, &TMessageBox::mCopyClick);

    lBody0 = new TQuilLabel(bpBody);
    lBody0->setObjectName(QStringLiteral("lBody0"));
    lBody0->setTextFormat(Qt::PlainText);
    lBody0->setFont(PixelFont(QStringLiteral("Arial"), 12));
    lBody0->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lBody0->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lBody0, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &) { pmMenu->popup(QCursor::pos()); });
    lBody0->move(kBodyLeft, kBodyTop);
    // lBody0 is always fLabels[0]; setText never deletes it.
    fLabels.append(lBody0);

    // Pointers to the members let one loop create and store b1, b2 and b3.
    QPushButton **buttons[3] = {&b1, &b2, &b3};
    for (int i = 0; i < 3; ++i) {
        QPushButton *b = new QPushButton(pButtons);
        b->setObjectName(QStringLiteral("b%1").arg(i + 1));
        b->setGeometry(kButtonLefts[i], kButtonTop, kButtonWidth, kButtonHeight);
        b->setFont(PixelFont(QStringLiteral("Arial"), 12));
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, ToQColor(kButtonFontColor));
        b->setPalette(pal);
        // Without auto-default, Enter goes to the button LayoutButtons marks as default rather
        // than to the focused one.
        b->setAutoDefault(false);
        // The answer comes from the ModalResult property that LayoutButtons sets for the row the
        // button shows.
        connect(b, &QPushButton::clicked, this, [this, b] { done(b->property("ModalResult").toInt()); });
        *buttons[i] = b;
    }
    // Hidden until SetShowNoMore; LayoutButtons then leaves room for it to the left of the
    // buttons.
    cbShowNoMore = new QCheckBox(QStringLiteral("Do not show this message again"), pButtons);
    cbShowNoMore->setObjectName(QStringLiteral("cbShowNoMore"));
    cbShowNoMore->setGeometry(10, 12, 175, 17);
    cbShowNoMore->hide();
}

TMessageBox::~TMessageBox()
{
    // Clears the shared drag flag when this box still had a drag under way, so no later box starts
    // out dragging.
    if (TitleDragMode && currentDragControl)
        TitleDragMode = 0;
}

// The copy takes its font, alignment and context menu from lBody0 and sits at its position. The
// caller adds it to fLabels, and its name ends in its index there.
TQuilLabel *TMessageBox::CloneBodyLabel()
{
    auto *l = new TQuilLabel(bpBody);
    l->setObjectName(lBody0->objectName() + QString::number(fLabels.size()));
    l->setTextFormat(Qt::PlainText);
    l->setFont(lBody0->font());
    l->setAlignment(lBody0->alignment());
    l->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(l, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &) { pmMenu->popup(QCursor::pos()); });
    l->move(lBody0->pos());
    return l;
}

// Deletes the clone labels and pictures from the last fill and rebuilds them, then clears fLaidOut
// so the next show lays the box out again.
void TMessageBox::setText(const QString &caption, const QString &text,
                          const QList<QWidget *> &components, const QStringList &args)
{
    // Filling the box again starts from its designed state.
    for (int k = 1; k < fLabels.size(); ++k)
        delete fLabels[k];
    fLabels.resize(1);
    qDeleteAll(fImages);
    fImages.clear();

    fCaption = caption;
    pTitle->SetCaption(caption);
    // Drawn in the box's own title; also its window's name, for the desktop's lists of windows.
    setWindowTitle(caption);
    QString body;
    // With width markup, the body is one label with the arguments inserted. Otherwise the markup
    // is expanded against the components' object names, with an empty name for each null
    // component.
    fSized = ParseSizeMarkup(text, &fSizeExpression, &body);
    if (fSized) {
        // The width markup is never combined with other markup: the body is one label.
        fMarkup = {};
        fMarkup.labels.append(TMarkupLabel{InsertMessageArgs(body, args), QChar(), -1, false, QString()});
    } else {
        QStringList names;
        for (QWidget *c : components)
            names.append(c ? c->objectName() : QString());
        fMarkup = ExpandMessageMarkup(text, names, args);
    }

    for (const TMarkupImage &image : fMarkup.images) {
        QWidget *source = components[image.component];
        auto *clone = new QLabel(bpBody);
        clone->setObjectName(QStringLiteral("mImage%1").arg(fImages.size() + 1));
        // The picture is a snapshot of the component taken now, so later changes to the component
        // do not show in the box.
        clone->setPixmap(source->grab());
        clone->resize(source->size());
        // The tag holds the marker's character code, or 0 when there is none. LayoutButtons
        // centres pictures tagged 'C'.
        SetControlTag(clone, image.prefix.isNull() ? 0 : int(image.prefix.unicode()));
        clone->hide();
        fImages.append(clone);
    }

    for (int k = 0; k < fMarkup.labels.size(); ++k) {
        const TMarkupLabel &m = fMarkup.labels[k];
        // Labels are made in the same order as fMarkup.labels, so an index in fLabels is also an
        // index in the markup.
        TQuilLabel *l = k == 0 ? lBody0 : CloneBodyLabel();
        if (k > 0)
            fLabels.append(l);
        l->setText(DisplayText(m.text));
        // Links get an underline, a pointing cursor and their target as the hint; the event filter
        // colours them on hover and opens them on release.
        if (m.link) {
            QFont f = l->font();
            f.setUnderline(true);
            l->setFont(f);
            l->setCursor(Qt::PointingHandCursor);
            l->setToolTip(m.target);
            l->installEventFilter(this);
        }
    }
    fLaidOut = false;
}

void TMessageBox::SetShowNoMore(bool state)
{
    // When the box is already laid out it is laid out again, so its width can take in the
    // checkbox.
    cbShowNoMore->show();
    cbShowNoMore->setChecked(state);
    if (fLaidOut)
        FormShow();
}

bool TMessageBox::GetShowNoMore() const
{
    return cbShowNoMore->isChecked();
}

QString TMessageBox::CopyText() const
{
    // Copy and the title double-click take only the first label's text, as it was given before
    // wrapping.
    return fMarkup.labels.isEmpty() ? QString() : fMarkup.labels[0].text;
}

void TMessageBox::mCopyClick()
{
    QGuiApplication::clipboard()->setText(CopyText());
}

void TMessageBox::pTitleDblClick()
{
    // Clearing first leaves the clipboard empty, not stale, when CopyText is empty.
    QGuiApplication::clipboard()->clear();
    mCopyClick();
}

void TMessageBox::LinkClick(TQuilLabel *link)
{
    // A label not in fLabels, or one that is not a link, is ignored.
    const int k = int(fLabels.indexOf(link));
    if (k < 0 || !fMarkup.labels[k].link)
        return;
    const QString target = fMarkup.labels[k].target;
    const QUrl url = MessageLinkUrl(target);
    // Refused targets and failed opens are only logged; the user sees nothing.
    if (!url.isValid()) {
        WriteLog(QStringLiteral("Message box: link refused: ") + target);
        return;
    }
    if (!LinkOpener()(url))
        WriteLog(QStringLiteral("Message box: link could not be opened: ") + url.toString());
}

QRect TMessageBox::WorkArea() const
{
    // Uses the anchor's screen first, then the main form's screen (except in mode 1), then the
    // primary screen. A fixed 1024 by 768 area is used only when there is no screen at all.
    QScreen *s = nullptr;
    if (fAnchor)
        s = fAnchor->screen();
    if (!s && fMode != 1)
        if (QWidget *main = MainForm())
            s = main->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TMessageBox::FormShow()
{
    // Laid out again from the start: the body lives on the panel until it needs to scroll.
    for (QWidget *part : BodyParts())
        if (part->parentWidget() != bpBody) {
            const bool shown = !part->isHidden();
            part->setParent(bpBody);
            part->setVisible(shown);
        }
    if (fScroll)
        fScroll->hide();
    fScrolling = false;

    // The box stays inside the work area: lines are broken at its width (less room for a scroll
    // bar), and a text still too tall scrolls between the title and the buttons.
    const QRect work = WorkArea();
    const int scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // For example, on a work area 1280 wide with 16-pixel scroll bars, maxWidth is 1280 and
    // bodyMax is 1280 - 28 - 16 = 1236.
    const int maxWidth = std::max(kDesignedWidth, work.width());
    const int bodyMax = std::max(kButtonWidth, maxWidth - 2 * kBodyLeft - scrollBarWidth);

    const QFontMetrics titleMetrics(pTitle->font());
    const int captionWidth = titleMetrics.horizontalAdvance(fCaption);
    // The box is at least wide enough for its caption plus the side margins.
    int w = captionWidth + 2 * kBodyLeft;
    int y = kBodyTop;
    // Lines follow each other at the font's line spacing; a label's glyphs may reach further down
    // (fonts whose height passes their line spacing), which the box's height takes in.
    int bottom = y;
    // Returns the y below the label's lines at its line spacing, and records the label's real
    // bottom in bottom.
    const auto below = [&bottom](const TQuilLabel *l) {
        bottom = std::max(bottom, l->y() + l->height());
        return l->y() + int(l->text().count(u'\n') + 1) * QFontMetrics(l->font()).lineSpacing();
    };

    if (fSized) {
        // The width from the size expression is at least the caption width and at most bodyMax.
        // The text is broken at that width only when it is wider, and the height covers both
        // heightForWidth and the measured lines.
        const int width = std::min(std::max(EvaluateSizeWidth(fSizeExpression, captionWidth), captionWidth), bodyMax);
        const QString body = fMarkup.labels.isEmpty() ? QString() : fMarkup.labels[0].text;
        lBody0->setText(TextSize(lBody0->font(), body).width() > width ? WrapText(lBody0->font(), body, width)
                                                                       : DisplayText(body));
        lBody0->setWordWrap(true);
        lBody0->setGeometry(kBodyLeft, kBodyTop, width,
                            std::max({lBody0->heightForWidth(width), TextSize(lBody0->font(), lBody0->text()).height(), 0}));
        w = width + 2 * kBodyLeft;
        y = kBodyTop + lBody0->height();
    } else {
        lBody0->setWordWrap(false);
        for (int k = 0; k < fLabels.size(); ++k) {
            TQuilLabel *l = fLabels[k];
            const TMarkupLabel &m = fMarkup.labels[k];
            // A label too wide for the body is broken at bodyMax; each label is then sized to its
            // own lines.
            const bool tooWide = TextSize(l->font(), m.text).width() > bodyMax;
            l->setText(tooWide ? WrapText(l->font(), m.text, bodyMax) : DisplayText(m.text));
            l->resize(TextSize(l->font(), l->text()));
            // 'C' marks a label that continues the line of the one before it. A first label never
            // continues, and a picture marked 'I' goes just above its label.
            if (m.mark != u'C' || k == 0) {
                if (m.mark == u'I' && m.image >= 0) {
                    // The picture stands where its marker was: after the text before it.
                    QWidget *picture = fImages[m.image];
                    picture->move(kBodyLeft, y);
                    picture->show();
                    y += picture->height();
                    w = std::max(w, picture->width() + 2 * kBodyLeft);
                }
                l->move(kBodyLeft, y);
                y = below(l);
                // x on both sides gives the label the same margin on the right as on the left.
                w = std::max(w, l->width() + 2 * l->x());
            } else {
                // Continues on the last line of the label before it.
                TQuilLabel *prev = fLabels[k - 1];
                const QFontMetrics fm(prev->font());
                const QStringList lines = prev->text().split(u'\n');
                const QString last = lines.last();
                // The label starts right after the previous label's last line, with one blank
                // added when neither side has one. For example, x 14, a line of 100 pixels and a
                // blank of 3 give a left of 117.
                int left = prev->x() + (last.isEmpty() ? 0 : TextSize(prev->font(), last).width());
                if (!last.isEmpty() && !last.endsWith(u' ') && !m.text.startsWith(u' '))
                    left += fm.horizontalAdvance(u' ');
                if (left + l->width() > kBodyLeft + bodyMax) {
                    // No room left on that line: it starts the next one.
                    l->move(kBodyLeft, y);
                    y = below(l);
                    w = std::max(w, l->width() + 2 * kBodyLeft);
                } else {
                    // The label aligns with the top of the previous label's last line.
                    l->move(left, prev->y() + (int(lines.size()) - 1) * fm.lineSpacing());
                    w = std::max(w, l->width() + l->x() + kBodyLeft);
                    y = below(l);
                }
            }
            l->show();
        }
    }

    w = std::min(w, maxWidth);
    y = std::max(y, bottom);
    // Height is y plus a 9-pixel bottom margin plus the button panel. For example, a y of 100
    // gives 100 + 39 - 30 + 42 = 151.
    int height = y + kBodyTop - kTitleHeight + kButtonsHeight;
    // A box taller than the work area is cut to its height. The body then scrolls, and the width
    // grows by the scroll bar, still within maxWidth.
    if (height > work.height()) {
        fScrolling = true;
        w = std::min(w + scrollBarWidth, maxWidth);
        height = work.height();
        // The scroll area is made on the first need and kept; later layouts only hide or show it.
        if (!fScroll) {
            fScroll = new QScrollArea(bpBody);
            fScroll->setObjectName(QStringLiteral("sbBody"));
            fScroll->setFrameShape(QFrame::NoFrame);
            fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            fScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // The body's colour shows through.
            fScroll->setAutoFillBackground(false);
            fScroll->viewport()->setAutoFillBackground(false);
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("pBodyText"));
            content->setAutoFillBackground(false);
            fScroll->setWidget(content);
        }
        QWidget *content = fScroll->widget();
        const int border = bpBody->BorderWidth();
        // The parts keep their on-screen places: their body-panel positions are shifted by the
        // scroll area's top-left, which sits inside the border below the title.
        const QPoint offset(border, border + kTitleHeight);
        for (QWidget *part : BodyParts()) {
            const bool shown = !part->isHidden();
            const QPoint at = part->pos() - offset;
            part->setParent(content);
            part->move(at);
            part->setVisible(shown);
        }
        // The content is as tall as the laid-out body plus its bottom margin, measured from the
        // scroll area's top.
        content->resize(w - 2 * border - scrollBarWidth, y + kBodyTop - kTitleHeight - offset.y());
        fScroll->verticalScrollBar()->setSingleStep(QFontMetrics(lBody0->font()).lineSpacing());
        fScroll->show();
    }
    // The order matters: PlaceBodyScroll needs the new height, LayoutButtons may widen the box
    // further, and Place keeps the box on screen only once fLaidOut is set.
    resize(w, height);
    PlaceBodyScroll();
    LayoutButtons();
    fLaidOut = true;
    Place();
}

QList<QWidget *> TMessageBox::BodyParts() const
{
    // The labels come first, then the pictures; they move between the body panel and the scroll
    // content together.
    QList<QWidget *> parts;
    for (TQuilLabel *l : fLabels)
        parts << l;
    parts << fImages;
    return parts;
}

void TMessageBox::PlaceBodyScroll()
{
    // The scroll area sits between the title and the buttons, inside the border, with a height
    // never below 0.
    if (!fScroll || !fScrolling)
        return;
    const int border = bpBody->BorderWidth();
    fScroll->setGeometry(border, border + kTitleHeight, width() - 2 * border,
                         std::max(0, height() - 2 * border - kTitleHeight - kButtonsHeight));
}

void TMessageBox::LayoutButtons()
{
    const QList<int> rows = MessageBoxButtonSet(inFlags);
    QPushButton *buttons[3] = {b1, b2, b3};
    for (int i = 0; i < 3; ++i) {
        QPushButton *b = buttons[i];
        // Buttons beyond the set are hidden and lose their ModalResult and Cancel, so EscapeButton
        // and CancelAnswer pass over them.
        if (i < rows.size()) {
            const TMessageBoxButton &row = MessageBoxButtons[rows[i]];
            b->setText(row.caption);
            b->setProperty("ModalResult", row.modalResult);
            b->setProperty("Cancel", row.isCancel);
            b->setDefault(row.isDefault);
            b->show();
        } else {
            b->setProperty("ModalResult", QVariant());
            b->setProperty("Cancel", false);
            b->setDefault(false);
            b->hide();
        }
    }
    const int n = int(rows.size());
    const int gap = kButtonLefts[1] - kButtonLefts[0] - kButtonWidth;
    // There is room for three buttons at least. When shown, the checkbox adds its right edge plus
    // one gap: 10 + 175 + 6 = 191 more.
    int minWidth = 3 * kButtonWidth + 2 * kBodyLeft;
    const bool check = !cbShowNoMore->isHidden();
    // Its whole text: the translated one may be longer than the designed width.
    if (check)
        cbShowNoMore->resize(std::max(cbShowNoMore->width(), cbShowNoMore->sizeHint().width()), cbShowNoMore->height());
    if (check)
        minWidth += cbShowNoMore->x() + cbShowNoMore->width() + gap;
    if (width() < minWidth)
        resize(minWidth, height());
    const int row = n * kButtonWidth + std::max(0, n - 1) * gap;
    // The row is centred across the form. For example, a width of 400 with two buttons gives a row
    // of 156 and a left of 122, pushed right of the checkbox when it is shown.
    int left = (width() - row) / 2;
    if (check)
        left = std::max(left, cbShowNoMore->x() + cbShowNoMore->width() + gap);
    // Buttons are placed in form coordinates; their panel may be inset by the body's border.
    for (int i = 0; i < n; ++i)
        buttons[i]->move(left + i * (kButtonWidth + gap) - pButtons->x(), kButtonTop);

    // Pictures marked 'C' are centred across the whole form. mapFrom converts into their parent,
    // which may be the scroll content.
    for (QWidget *picture : fImages)
        if (ControlTag(picture) == 'C')
            picture->move(picture->parentWidget()->mapFrom(this, QPoint((width() - picture->width()) / 2, 0)).x(),
                          picture->y());

    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 10, 10);
    // The mask cuts the frameless form to rounded corners of radius 10 at its new size.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TMessageBox::SetPlacement(int mode, QWidget *anchor)
{
    fMode = mode;
    fAnchor = anchor;
    Tag = 0;
    // In modes 2 and 3, the anchor's top-left is recorded in global coordinates when the placement
    // is set, and later layouts use that same point. Tag becomes 1 only in mode 2.
    if ((mode == 2 || mode == 3) && anchor) {
        fAnchorPoint = anchor->parentWidget() ? anchor->parentWidget()->mapToGlobal(anchor->pos())
                                              : anchor->pos();
        if (mode == 2)
            Tag = 1;
    }
    SetControlTag(this, Tag);
    Place();
}

void TMessageBox::Place()
{
    // Mode 0 leaves the position to the caller.
    if (fMode == 0)
        return;
    if ((fMode == 2 || fMode == 3) && fAnchor) {
        // The bottom edge lies on the anchor's top edge, whatever height the text needs.
        const int left = fMode == 3 ? fAnchorPoint.x() : fAnchorPoint.x() - width() / 2;
        move(left, fAnchorPoint.y() - height());
    } else {
        // Mode 1, or a missing main form, centres the box on the primary screen instead of on the
        // main form's frame.
        QWidget *main = fMode == 1 ? nullptr : MainForm();
        QRect area;
        if (main)
            area = main->frameGeometry();
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->geometry();
        if (area.isValid())
            move(area.center() - QPoint(width() / 2, height() / 2));
    }
    if (fLaidOut) {
        KeepFormOnScreen(this);
        // And inside the work area (panels and docks), which the laid-out box fits.
        KeepFormOnScreen(this, {WorkArea()});
    }
}

void TMessageBox::showEvent(QShowEvent *event)
{
    // Lays out only on the first show after setText; SetShowNoMore calls FormShow itself
    // afterwards.
    if (!fLaidOut)
        FormShow();
    QDialog::showEvent(event);
}

void TMessageBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The body fills the form, the title runs along the top inside the border, and the buttons run
    // along the bottom, leaving the scroll area the space between.
    bpBody->setGeometry(rect());
    const int border = bpBody->BorderWidth();
    pTitle->setGeometry(border, border, width() - 2 * border, kTitleHeight);
    pButtons->setGeometry(border, height() - border - kButtonsHeight, width() - 2 * border, kButtonsHeight);
    PlaceBodyScroll();
}

// Escape: the Cancel button where the box has one (a box with Yes, No and Cancel is left alone by
// Escape, not answered No), else No.
static QPushButton *EscapeButton(QPushButton *const (&buttons)[3])
{
    // Takes the first visible button flagged Cancel; a later flagged one replaces it only when it
    // answers mrCancel.
    QPushButton *chosen = nullptr;
    for (QPushButton *b : buttons)
        if (!b->isHidden() && b->property("Cancel").toBool() &&
            (!chosen || b->property("ModalResult").toInt() == mrCancel))
            chosen = b;
    return chosen;
}

void TMessageBox::reject()
{
    QPushButton *const buttons[3] = {b1, b2, b3};
    // Escape or closing the box answers with the escape button's result.
    if (QPushButton *b = EscapeButton(buttons)) {
        done(b->property("ModalResult").toInt());
        return;
    }
    // A box without buttons would otherwise have no way out; a notice is closed by its caller.
    if (MessageBoxButtonSet(inFlags).isEmpty() && !IsNotice)
        done(mrCancel);
}

int TMessageBox::CancelAnswer() const
{
    // Used where the box must be answered without a click: the escape button's result, else the
    // first visible button's, else mrCancel.
    QPushButton *const buttons[3] = {b1, b2, b3};
    if (QPushButton *b = EscapeButton(buttons))
        return b->property("ModalResult").toInt();
    for (QPushButton *b : buttons)
        if (!b->isHidden() && b->property("ModalResult").isValid())
            return b->property("ModalResult").toInt();
    return mrCancel;
}

bool TMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pTitle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton && !isMaximized()) {
                // The press point is kept in title coordinates. The title moves with the box, so
                // each move adds only the mouse's distance from that point.
                currentDragPos = me->position().toPoint();
                currentDragControl = watched;
                TitleDragMode = 1;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (TitleDragMode == 1 && currentDragControl == watched) {
                const QPoint offset = me->position().toPoint() - currentDragPos;
                if (!offset.isNull())
                    move(pos() + offset);
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            TitleDragMode = 0;
            currentDragControl = nullptr;
            break;
        // The double-click is consumed; it clears the clipboard and copies the body text.
        case QEvent::MouseButtonDblClick:
            pTitleDblClick();
            return true;
        default:
            break;
        }
        return false;
    }
    // Only link labels have this filter installed, besides the title.
    if (auto *link = qobject_cast<TQuilLabel *>(watched)) {
        switch (event->type()) {
        case QEvent::Enter: {
            QPalette pal = link->palette();
            pal.setColor(QPalette::WindowText, ToQColor(clBlue));
            link->setPalette(pal);
            break;
        }
        case QEvent::Leave: {
            QPalette pal = link->palette();
            pal.setColor(QPalette::WindowText, ToQColor(clBlack));
            link->setPalette(pal);
            break;
        }
        // A link opens on release of the left button, not on the press.
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                LinkClick(link);
            break;
        default:
            break;
        }
    }
    // Events are passed on, so the labels still get them.
    return QDialog::eventFilter(watched, event);
}

// ---- Unit routines -------------------------------------------------------------------------

std::unique_ptr<TMessageBox> CreateMessageBox(int mode, int buttons, QWidget *anchor)
{
    auto box = std::make_unique<TMessageBox>();
    // The panels take the colour again as it stands now.
    box->bpBody->SetColor(MessageBoxColor);
    box->pTitle->SetColor(MessageBoxColor);
    box->pButtons->SetColor(MessageBoxColor);
    // inFlags is kept between 0 and 7, the range MessageBoxButtonSet reads.
    box->inFlags = ((buttons % 8) + 8) % 8;
    if (QWidget *main = MainForm()) {
        // winId creates the native window so windowHandle exists. The box is then tied to the main
        // window as its transient parent.
        box->winId();
        if (box->windowHandle() && main->windowHandle())
            box->windowHandle()->setTransientParent(main->windowHandle());
    }
    box->SetPlacement(mode, anchor);
    return box;
}

int QuilMessageDlg(const QString &text, const QString &caption, int buttons, int mode,
                   QWidget *anchor, const QStringList &args)
{
    if (MessageBoxHook)
        MessageBoxHook(caption, text);
    auto box = CreateMessageBox(mode, buttons, anchor);
    box->setText(caption, text, {}, args);
    // exec blocks until done() gives the modal result from a button or from reject.
    return box->exec();
}

int QuilMessageDlgImages(const QString &text, const QString &caption,
                         const QList<QWidget *> &components, int buttons, int mode, QWidget *anchor,
                         const QStringList &args)
{
    auto box = CreateMessageBox(mode, buttons, anchor);
    box->setText(caption, text, components, args);
    return box->exec();
}

std::unique_ptr<TMessageBox> QuilMessageNotice(const QString &text, const QString &caption, int mode,
                                               const QStringList &args)
{
    // Button set 6 has no buttons, and IsNotice keeps Escape from closing the notice. The box is
    // shown without blocking, and processEvents lets it paint before the caller goes on. The
    // caller owns the box and ends it by destroying it.
    auto box = CreateMessageBox(mode, 6, nullptr);
    box->IsNotice = true;
    box->setText(caption, text, {}, args);
    box->show();
    QCoreApplication::processEvents();
    return box;
}
