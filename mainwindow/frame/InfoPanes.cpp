/*
 * Builds and runs the two side panes of the main window: the information pane, which shows the
 * current item's page or help, and the presentation information pane, which shows a sequence's or
 * presentation's page. The constructor makes each pane, its splitter and its header buttons inside
 * the frame's area. The visibility, alignment and height methods keep the panes and splitters in
 * place, and the content methods pick a page file under the content base and send it to a lazily
 * made HTML view. Hooks in Steps supply the application's side: registry values, options, the item
 * shown, path expansion, file checks and logging. The current page and the presentation-info
 * request flag are shared with the owner by reference.
 */
#include "InfoPanes.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "DeferredUpdates.h"
#include "ElementHandle.h"
#include "FormElements.h"
#include "FormHelpers.h"
#include "GeneralUtils.h"
#include "HtmlView.h"
#include "MainActions.h"
#include "PathTemplates.h"
#include "QuilImageButton.h"
#include "RegConfig.h"
#include "StepCall.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// A stored pane size taken within the area, as the window's own stored size is taken within the
// screen: the page beside the pane keeps at least a quarter of it (a hand-edited value must not
// make the pane cover the page). Nothing stored (0) stays so.
int StoredSizeWithin(int value, int room)
{
    // Example: value 700 in an area of 800 gives min(700, max(48, 600)) = 600, which leaves 200
    // for the page. With an area of 40 the cap is the 48 floor.
    if (value <= 0 || room <= 0)
        return value;
    return std::min(value, std::max(48, room - room / 4));
}

} // namespace

namespace {


// True only for the top and bottom places, where the pane's height is the size the user sets.
bool TopOrBottom(const QWidget *pane)
{
    const TAlign a = WidgetAlign(pane);
    return a == alTop || a == alBottom;
}

// Turns every backslash into a slash and collapses repeated slashes, so "C:\\Content\\" and
// "C:/Content/" compare as equal prefixes.
QString DiskForm(QString path)
{
    path.replace(u'\\', u'/');
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

} // namespace

// Shrinks the top/bottom panes so the main pane keeps at least 40% of the area height H. When both
// panes share the loss, they split it in proportion to their heights, and each keeps at least 10%
// of H. Example: H 1000, main 300, so d = 100; with info 300 and pres 100, r = 0.75, giving 225
// and 75. Pres is below 100, so it takes 100 and info gives up the extra 25, ending at 200. With
// only one pane at top or bottom, that pane loses all of d.
void AdjustPaneHeights(int H, int mainHeight, bool bothTopBottom, bool presTopBottom, bool infoTopBottom, int &info,
                       int &pres)
{
    const int minMain = H * 40 / 100;
    if (mainHeight >= minMain)
        return;
    const int d = minMain - mainHeight;
    if (bothTopBottom) {
        // Two zero heights split the loss evenly instead of dividing by zero.
        const float r = info + pres > 0 ? float(info) / float(info + pres) : 0.5f;
        int newInfo = info - int(std::trunc(float(d) * r));
        int newPres = pres - int(std::trunc((1.0f - r) * float(d)));
        const int minPane = H * 10 / 100;
        if (newInfo < minPane) {
            newPres -= minPane - newInfo;
            newInfo = minPane;
        }
        if (newPres < minPane) {
            newInfo -= minPane - newPres;
            newPres = minPane;
        }
        info = newInfo;
        pres = newPres;
    } else if (presTopBottom) {
        pres -= d;
    } else if (infoTopBottom) {
        info -= d;
    }
}

// Maps a stored place name, matched case-sensitively; any other text gives alNone, which leaves
// the place unchanged.
TAlign LocationAlign(const QString &location)
{
    if (location == QLatin1String("Left"))
        return alLeft;
    if (location == QLatin1String("Right"))
        return alRight;
    if (location == QLatin1String("Top"))
        return alTop;
    if (location == QLatin1String("Bottom"))
        return alBottom;
    return alNone;
}

TInfoPanes::TInfoPanes(TWindowFrame &frame, TMainActions &actions, TDeferredUpdates &updates, TFormElements &elements,
                       int &page, bool &requested)
    : fFrame(frame), fActions(actions), fUpdates(updates), fElements(elements), currentPage(page),
      requestedPresInfo(requested)
{
    // Pane returns the outer widget; the inner "p…" widget holding the header and content is then
    // found by the object name Pane gave it.
    bpInfo = Pane("Info", QStringLiteral("Animation Information"), lAnimationInfoTitle, bCloseInfo);
    pInfo = bpInfo->findChild<QWidget *>(QStringLiteral("pInfo"));
    bpPresInfo = Pane("PresInfo", QStringLiteral("Presentation Information"), lPresentationInfoTitle, bClosePresInfo);
    pPresInfo = bpPresInfo->findChild<QWidget *>(QStringLiteral("pPresInfo"));
    lAnimationInfoTitle->setObjectName(QStringLiteral("lAnimationInfoTitle"));
    lPresentationInfoTitle->setObjectName(QStringLiteral("lPresentationInfoTitle"));
    bCloseInfo->setObjectName(QStringLiteral("bCloseInfo"));
    bClosePresInfo->setObjectName(QStringLiteral("bClosePresInfo"));

    // Relies on Pane adding the header layout as the inner layout's first item.
    auto *header = static_cast<QHBoxLayout *>(pInfo->layout()->itemAt(0)->layout());
    const auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, pInfo);
        b->setObjectName(QString::fromLatin1(name));
        b->hide();
        // Each button goes in at index 1, just after the title label. A later button therefore
        // sits left of an earlier one, giving label, More, OK, Clear, close.
        header->insertWidget(1, b);
        return b;
    };
    bClearInfo = button("bClearInfo", QStringLiteral("Clear"));
    bConfirmWhatsNew = button("bConfirmWhatsNew", QStringLiteral("OK"));
    bWhatsNewMore = button("bWhatsNewMore", QStringLiteral("More"));
    mDebug = new QPlainTextEdit(pInfo);
    mDebug->setObjectName(QStringLiteral("mDebug"));
    mDebug->hide();
    pInfo->layout()->addWidget(mDebug);

    splitInfo = new TPaneSplitter(fFrame.pArea);
    splitInfo->setObjectName(QStringLiteral("splitInfo"));
    splitInfo->Pane = bpInfo;
    splitPresInfo = new TPaneSplitter(fFrame.pArea);
    splitPresInfo->setObjectName(QStringLiteral("splitPresInfo"));
    splitPresInfo->Pane = bpPresInfo;
    for (TPaneSplitter *s : {splitInfo, splitPresInfo}) {
        s->resize(4, 4);
        s->MinSize = 48;
        s->hide();
    }
    bpInfo->hide();
    bpPresInfo->hide();
    // Default places: information at the left, presentation information at the bottom.
    SetWidgetAlign(bpInfo, alLeft);
    SetWidgetAlign(bpPresInfo, alBottom);
    // Without the frame's align layout the panes are not added to any layout, so only their Align
    // property places them.
    if (auto *layout = dynamic_cast<TAlignLayout *>(fFrame.pArea->layout())) {
        // Order of addition breaks ties of place: the presentation pane first, each splitter
        // before the pane beyond it.
        layout->addWidget(bpPresInfo, alBottom);
        layout->addWidget(splitPresInfo, alBottom);
        layout->addWidget(bpInfo, alLeft);
        layout->addWidget(splitInfo, alLeft);
    }
    // Dragging either splitter can take height from the main pane, so the 40% rule is enforced
    // again.
    splitInfo->Moved = [this] { AdjustHeights(); };
    splitPresInfo->Moved = [this] { AdjustHeights(); };
}

TInfoPanes::~TInfoPanes() = default;

// Makes an outer widget named "bp"+name, a quarter of the area in each direction with a 128×48
// minimum. Inside it goes an inner "p"+name widget whose first layout item is the header row of
// title and close button. The title label and close button are returned through the reference
// parameters.
QWidget *TInfoPanes::Pane(const char *name, const QString &title, QLabel *&label, QPushButton *&close)
{
    auto *outer = new QWidget(fFrame.pArea);
    outer->setObjectName(QStringLiteral("bp") + QLatin1String(name));
    outer->setMinimumSize(128, 48);
    outer->resize(fFrame.pArea->width() / 4, fFrame.pArea->height() / 4);
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(outer);
    inner->setObjectName(QStringLiteral("p") + QLatin1String(name));
    outerLayout->addWidget(inner);
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *header = new QHBoxLayout;
    label = new QLabel(inner);
    label->setTextFormat(Qt::PlainText); // it shows the item's name
    label->setText(title);
    header->addWidget(label, 1);
    close = new QPushButton(QStringLiteral("X"), inner);
    close->setToolTip(QStringLiteral("Close this panel"));
    close->setFixedWidth(24);
    header->addWidget(close);
    layout->addLayout(header);
    return outer;
}

void TInfoPanes::Debug(const QString &line) const { CallStep(Steps.Debug, line); }

void TInfoPanes::BindActions()
{
    // Both view actions are bound here; aViewHelp is bound only if nothing else has bound it yet.
    fActions.Bind(QStringLiteral("aViewInfo"), [this](QObject *s) { aViewInfoExecute(s); });
    fActions.Bind(QStringLiteral("aViewPresInfo"), [this](QObject *s) { aViewPresInfoExecute(s); });
    // Until the help area binds its own, help shows in the information pane.
    if (!fActions.Bound(QStringLiteral("aViewHelp")))
        fActions.Bind(QStringLiteral("aViewHelp"), [this](QObject *s) { aViewHelpExecute(s); });
    QObject::connect(bCloseInfo, &QPushButton::clicked, bCloseInfo, [this] { bCloseInfoClick(); });
    QObject::connect(bClosePresInfo, &QPushButton::clicked, bClosePresInfo, [this] { bClosePresInfoClick(); });
    QObject::connect(bClearInfo, &QPushButton::clicked, bClearInfo, [this] { bClearInfoClick(); });
}

// ---- Visibility and place -------------------------------------------------------------------

void TInfoPanes::CheckInfoVisible()
{
    QAction *aViewInfo = fActions["aViewInfo"];
    QAction *aViewHelp = fActions["aViewHelp"];
    // The item pages exist only on pages 0–3, while help shows on any page. The pane is realigned
    // only when its visibility actually changes, but PostRefreshInfo is called every time.
    const bool wanted = (currentPage >= 0 && currentPage <= 3 && aViewInfo->isChecked()) || aViewHelp->isChecked();
    if (wanted != !bpInfo->isHidden()) {
        TDeferGuard defer(fUpdates, fFrame.pArea);
        bpInfo->setVisible(wanted);
        CheckInfoAlign();
    }
    CallStep(Steps.PostRefreshInfo);
}

void TInfoPanes::CheckPresInfoVisible(bool show)
{
    TDeferGuard defer(fUpdates, fFrame.pArea);
    // The pane shows only on pages 0–3 and only when asked to. Hiding it drops the current
    // presentation, so AdjustPresInfoButtons will not mark any row as shown.
    bpPresInfo->setVisible(currentPage >= 0 && currentPage <= 3 && show);
    CheckPresInfoAlign();
    if (bpPresInfo->isHidden())
        fElements.currentPresentationXML = nullptr;
}

// This and CheckPresInfoAlign do the same arranging and differ only in the step they call before
// the heights are enforced.
void TInfoPanes::CheckInfoAlign()
{
    ArrangeInfoPanes();
    splitInfo->setVisible(!bpInfo->isHidden());
    splitPresInfo->setVisible(!bpPresInfo->isHidden());
    SetInfoAlign(bpInfo, splitInfo);
    SetInfoAlign(bpPresInfo, splitPresInfo);
    CallStep(Steps.RealignGroupViewer);
    AdjustHeights();
}

void TInfoPanes::CheckPresInfoAlign()
{
    ArrangeInfoPanes();
    splitInfo->setVisible(!bpInfo->isHidden());
    splitPresInfo->setVisible(!bpPresInfo->isHidden());
    SetInfoAlign(bpInfo, splitInfo);
    SetInfoAlign(bpPresInfo, splitPresInfo);
    CallStep(Steps.PostRefreshInfo);
    AdjustHeights();
}

// When both panes share one side, one pane is moved beside the other before realigning. On top or
// left, the presentation pane takes the information pane's coordinate, so the order in which they
// were added to the layout decides. On bottom or right, the information pane is put one pixel
// beyond the presentation pane.
void TInfoPanes::ArrangeInfoPanes()
{
    QWidget *first = bpPresInfo;
    QWidget *second = bpInfo;
    const TAlign a = WidgetAlign(first);
    if (a == WidgetAlign(second)) {
        switch (a) {
        case alTop:
            if (second->y() <= first->y())
                first->move(first->x(), second->y());
            break;
        case alBottom:
            if (first->y() < second->y())
                second->move(second->x(), first->y() + 1);
            break;
        case alLeft:
            if (second->x() <= first->x())
                first->move(second->x(), first->y());
            break;
        case alRight:
            if (first->x() < second->x())
                second->move(first->x() + 1, second->y());
            break;
        default: break;
        }
    }
    RealignChildren(fFrame.pArea);
}

// The splitter copies the pane's Align so the layout puts it on the same side. It is placed 4
// pixels thick along the pane's inner edge, with a resize cursor matching the drag direction.
void TInfoPanes::SetInfoAlign(QWidget *pane, TPaneSplitter *splitter)
{
    splitter->setVisible(!pane->isHidden());
    const TAlign a = WidgetAlign(pane);
    splitter->setProperty("Align", int(a));
    if (!pane->isHidden()) {
        switch (a) {
        case alTop: splitter->setGeometry(pane->x(), pane->y() + pane->height(), pane->width(), 4); break;
        case alBottom: splitter->setGeometry(pane->x(), pane->y() - 1, pane->width(), 4); break;
        case alLeft: splitter->setGeometry(pane->x() + pane->width(), pane->y(), 4, pane->height()); break;
        case alRight: splitter->setGeometry(pane->x() - 1, pane->y(), 4, pane->height()); break;
        default: break;
        }
        splitter->setCursor(a == alLeft || a == alRight ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    RealignChildren(fFrame.pArea);
}

// Moves a pane to the place named by an option and restores the stored size that the new place
// controls. The old place decides which stored value is read: a top/bottom pane reads its stored
// width, a left/right one its stored height. Example: Left to Top reads SplitInfoV and resizes the
// height. An unset Registry hook keeps the current size, and a stored 0 keeps the current size
// too.
void TInfoPanes::UpdateLocation(QWidget *pane, const QString &option, const QString &widthValue,
                                const QString &heightValue, QObject *Sender)
{
    TDeferGuard defer(fUpdates, fFrame.pArea);
    int width = pane->width();
    int height = pane->height();
    const TAlign was = WidgetAlign(pane);
    if (was == alTop || was == alBottom)
        width = Steps.Registry ? StoredSizeWithin(Steps.Registry(widthValue), fFrame.pArea->width()) : width;
    else
        height = Steps.Registry ? StoredSizeWithin(Steps.Registry(heightValue), fFrame.pArea->height()) : height;
    // An unknown or empty option keeps the pane where it was.
    if (const TAlign a = LocationAlign(CallStep(Steps.Option, option)); a != alNone)
        pane->setProperty("Align", int(a));
    const TAlign now = WidgetAlign(pane);
    if (now == alTop || now == alBottom)
        pane->resize(pane->width(), height > 0 ? height : pane->height());
    else
        pane->resize(width > 0 ? width : pane->width(), pane->height());
    if (pane == bpInfo)
        CheckInfoAlign();
    else
        CheckPresInfoAlign();
    CallStep(Steps.TrackControlEvent, Sender);
}

void TInfoPanes::UpdateInfoLocation(QObject *Sender)
{
    UpdateLocation(bpInfo, QStringLiteral("InfoLocation"), QStringLiteral("SplitInfo"), QStringLiteral("SplitInfoV"),
                   Sender);
}

void TInfoPanes::UpdatePresInfoLocation(QObject *Sender)
{
    UpdateLocation(bpPresInfo, QStringLiteral("PresInfoLocation"), QStringLiteral("SplitPresInfo"),
                   QStringLiteral("SplitPresInfoV"), Sender);
}

// Stores one value per pane. A pane with no side stores nothing.
void TInfoPanes::WriteSizes(TRegConfig &rc) const
{
    const auto write = [&rc](const QWidget *pane, const QString &widthValue, const QString &heightValue) {
        const TAlign a = WidgetAlign(pane);
        // Only the size the place gives the user: the other follows the area.
        if (a == alLeft || a == alRight)
            rc.SetInteger(widthValue, pane->width());
        else if (a == alTop || a == alBottom)
            rc.SetInteger(heightValue, pane->height());
    };
    write(bpInfo, QStringLiteral("SplitInfo"), QStringLiteral("SplitInfoV"));
    write(bpPresInfo, QStringLiteral("SplitPresInfo"), QStringLiteral("SplitPresInfoV"));
}

// Each stored value is capped by StoredSizeWithin against the current area, so the area must have
// its size before this runs. Missing (0) values keep the pane's size.
void TInfoPanes::ReadSizes(TRegConfig &rc)
{
    const QSize area = fFrame.pArea->size();
    const auto read = [&rc, &area](QWidget *pane, const QString &widthValue, const QString &heightValue) {
        const int width = StoredSizeWithin(rc.GetInteger(widthValue), area.width());
        const int height = StoredSizeWithin(rc.GetInteger(heightValue), area.height());
        pane->resize(width > 0 ? width : pane->width(), height > 0 ? height : pane->height());
    };
    read(bpInfo, QStringLiteral("SplitInfo"), QStringLiteral("SplitInfoV"));
    read(bpPresInfo, QStringLiteral("SplitPresInfo"), QStringLiteral("SplitPresInfoV"));
}

// The main pane is the first fully visible one of group viewer, movies and feature set, checked in
// that order. With none visible, AdjustHeights leaves the heights alone.
QWidget *TInfoPanes::MainPane() const
{
    for (QWidget *w : {fFrame.bpGroupViewer, fFrame.bpMovies, fFrame.bpFeatureSet})
        if (ControlAndParentsVisible(w))
            return w;
    return nullptr;
}

void TInfoPanes::AdjustHeights()
{
    RealignChildren(fFrame.pArea);
    if (QWidget *main = MainPane()) {
        // A hidden pane takes no height from the main pane, so it counts as not top/bottom.
        const bool infoTB = !bpInfo->isHidden() && TopOrBottom(bpInfo);
        const bool presTB = !bpPresInfo->isHidden() && TopOrBottom(bpPresInfo);
        int info = bpInfo->height();
        int pres = bpPresInfo->height();
        AdjustPaneHeights(fFrame.pArea->height(), main->height(), infoTB && presTB, presTB, infoTB, info, pres);
        // Resizes and repositions the splitters only when a height changed, avoiding extra realign
        // passes.
        if (info != bpInfo->height() || pres != bpPresInfo->height()) {
            bpInfo->resize(bpInfo->width(), info);
            bpPresInfo->resize(bpPresInfo->width(), pres);
            RealignChildren(fFrame.pArea);
            SetInfoAlign(bpInfo, splitInfo);
            SetInfoAlign(bpPresInfo, splitPresInfo);
        }
    }
    CallStep(Steps.FiveQuartersRule);
}

// ---- Contents --------------------------------------------------------------------------------

QString TInfoPanes::PageFile(const QString &text) const
{
    // An empty name gives no file. A name with a ".." folder is refused before any path is built,
    // with either separator counted.
    if (text.isEmpty())
        return QString();
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    if (text.split(separators).contains(QStringLiteral(".."))) {
        CallStep(Steps.Log, QStringLiteral("Information page refused: ") + text);
        return QString();
    }
    const QString base = CallStep(Steps.BasePath);
    const QString file = Steps.ExpandPath ? Steps.ExpandPath(CombinePath(base, text)) : CombinePath(base, text);
    // Expansion may turn the combined path into something outside the base, so the result is
    // checked again.
    if (!InsideBase(file)) {
        CallStep(Steps.Log, QStringLiteral("Information page refused: ") + text);
        return QString();
    }
    return file;
}

bool TInfoPanes::InsideBase(const QString &file) const
{
    const QString base = CallStep(Steps.BasePath);
    // With no base, nothing counts as inside, so no page loads and no link is followed.
    if (base.isEmpty())
        return false;
    QString baseDisk = DiskForm(Steps.ExpandPath ? Steps.ExpandPath(base) : base);
    // The trailing slash stops a sibling folder such as "Content2" from matching base "Content".
    if (!baseDisk.endsWith(u'/'))
        baseDisk += u'/';
    const QString disk = DiskForm(file);
    return disk.startsWith(baseDisk) && !disk.split(u'/').contains(QStringLiteral(".."))
        && (!Steps.IsInsideBase || Steps.IsInsideBase(file));
}

// An item without translated page text shows blank even if it has an untranslated one. Otherwise
// the translated text is tried first, then the untranslated, and only a file that exists is used.
QString TInfoPanes::PageOf(const TXMLElement *element, bool)
{
    if (!element)
        return kBlank;
    const QString translated = CallStep(Steps.PageText, element, true);
    if (translated.isEmpty())
        return kBlank;
    for (const QString &text : {translated, CallStep(Steps.PageText, element, false)}) {
        const QString file = PageFile(text);
        if (!file.isEmpty() && CallStep(Steps.FileExists, file))
            return file;
    }
    return kBlank;
}

// Unlike PageOf, an empty translated text still falls back to the untranslated one. The result may
// name a missing file, so callers check FileExists again.
QString TInfoPanes::GetPresInfoFilename(const TXMLElement *element)
{
    if (!element)
        return QString();
    QString file = PageFile(CallStep(Steps.PageText, element, true));
    if (file.isEmpty() || !CallStep(Steps.FileExists, file))
        file = PageFile(CallStep(Steps.PageText, element, false));
    return file;
}

IHtmlView *TInfoPanes::CreateWB(QWidget *parent)
{
    IHtmlView *view = CreateHtmlView(parent);
    // Program links do nothing in these panes.
    view->ProgramLink = [](const QString &) {};
    view->Log = Steps.Log;
    // Links inside a page load only under the content base, using the same check as the pages
    // themselves.
    view->MayLoad = [this](const QString &url) { return InsideBase(url); };
    // The pane widens, up to half the area, to what the page's widest word needs; it never goes
    // below its own minimum.
    QWidget *pane = parent->parentWidget();
    view->NeedsWidth = [this, pane, view](int need) {
        // What the layouts between the pane and the view keep at the sides.
        int chrome = 0;
        // Walks up from the view's parent to the pane and adds the side margins of each layout and
        // widget on the way. Example: the inner layout's 2 + 2 gives chrome 4.
        for (QWidget *w = view->Widget()->parentWidget(); w; w = w == pane ? nullptr : w->parentWidget()) {
            const QMargins m = w->layout() ? w->layout()->contentsMargins() : QMargins();
            chrome += m.left() + m.right() + w->contentsMargins().left() + w->contentsMargins().right();
        }
        // Example: need 300 in an area of 1000 gives min(304, 500) = 304, which is above the
        // pane's 128 minimum.
        const int width = std::max(128, std::min(need + chrome, fFrame.pArea->width() / 2));
        if (pane->minimumWidth() != width) {
            pane->setMinimumWidth(width);
            RealignChildren(fFrame.pArea);
        }
    };
    return view;
}

void TInfoPanes::SetInfo()
{
    // While help is shown, item changes do not replace it.
    if (!ControlAndParentsVisible(pInfo) || infoShowingHelp)
        return;
    lAnimationInfoTitle->show();
    bConfirmWhatsNew->hide();
    bWhatsNewMore->hide();
    TXMLElement *element = currentPage >= 0 && currentPage <= 3 ? CallStep(Steps.ShownItem) : nullptr;
    const QString file = PageOf(element, false);
    if (!wbInfo)
        wbInfo = CreateWB(pInfo);
    // Help shown meanwhile leaves lastInfoURL as it was: the pane's own location decides too.
    if (!SameFileOrURL(lastInfoURL, file) || !SameFileOrURL(wbInfo->LocationURL(), file)) {
        Debug(QStringLiteral("SetInfo: ") + file);
        lastInfoURL = file;
        wbInfo->Navigate(file);
    }
}

void TInfoPanes::SetPresInfo(TXMLElement *element)
{
    if (!ControlAndParentsVisible(pPresInfo) || !element)
        return;
    // Only sequence and presentation elements, in any letter case, have presentation pages. Other
    // selections leave the pane as it is.
    const QString tag = element->Name().toUpper();
    if (tag != QLatin1String("SEQUENCE") && tag != QLatin1String("PRESENTATION"))
        return;
    QString file = GetPresInfoFilename(element);
    if (file.isEmpty() || !CallStep(Steps.FileExists, file))
        file = kBlank;
    if (!wbPresInfo)
        wbPresInfo = CreateWB(pPresInfo);
    if (file != kBlank) {
        if (!SameFileOrURL(lastPresInfoURL, file)) {
            Debug(QStringLiteral("OldPresInfo: ") + wbPresInfo->LocationURL());
            Debug(QStringLiteral("SetPresInfo: ") + file);
            lastPresInfoURL = file;
            wbPresInfo->Navigate(file);
        }
        fElements.currentPresentationXML = element;
        QWidget *sbPresentations = CallStep(Steps.PresentationsPane);
        // The presentation is remembered only while the presentations pane is visible.
        if (sbPresentations && !sbPresentations->isHidden())
            CallStep(Steps.RememberFeatureSetPresentation, element->GetAttribute(QStringLiteral("Name")));
    } else {
        // With no page, the view is blanked, the pane is hidden and realigned, and no presentation
        // counts as current.
        if (wbPresInfo->LocationURL() != kBlank) {
            lastPresInfoURL = kBlank;
            wbPresInfo->Navigate(kBlank);
        }
        bpPresInfo->hide();
        CheckPresInfoAlign();
        fElements.currentPresentationXML = nullptr;
    }
}

void TInfoPanes::SetHelp(const QStringList *pages)
{
    if (!ControlAndParentsVisible(pInfo))
        return;
    lAnimationInfoTitle->hide();
    bWhatsNewMore->hide();
    QString page;
    // A given list shows its first page. The More button shows only when there are what's-new
    // items.
    if (pages && !pages->isEmpty()) {
        page = pages->first();
        bWhatsNewMore->setVisible(CallStep(Steps.WhatsNewItems) > 0);
    } else {
        const QString product = CallStep(Steps.CurrentProduct);
        // Tries the current product's welcome page first, then the Plendo one. An empty product
        // name is skipped.
        for (const QString &name : {product, QStringLiteral("Plendo")}) {
            if (name.isEmpty())
                continue;
            const QString file = PageFile(QStringLiteral("Help\\%1WelcomeAndHelp.html").arg(name));
            if (!file.isEmpty() && CallStep(Steps.FileExists, file)) {
                page = file;
                break;
            }
        }
    }
    bConfirmWhatsNew->hide();
    if (!wbInfo)
        wbInfo = CreateWB(pInfo);
    if (page.isEmpty())
        page = kBlank;
    if (!SameFileOrURL(wbInfo->LocationURL(), page)) {
        Debug(QStringLiteral("SetInfo: ") + page);
        wbInfo->Navigate(page);
    }
}

void TInfoPanes::WMRefreshInfo()
{
    // Presentation first, then the item's page.
    SetPresInfo(fElements.currentInfoSequenceXML);
    SetInfo();
}

// ---- Commands -------------------------------------------------------------------------------

void TInfoPanes::aViewInfoExecute(QObject *)
{
    TDeferGuard defer(fUpdates, fFrame.pArea);
    CheckInfoVisible();
    // Turning information on turns help off and runs help's handler, so the pane goes back to the
    // item's page.
    if (fActions["aViewInfo"]->isChecked()) {
        QAction *aViewHelp = fActions["aViewHelp"];
        if (aViewHelp->isChecked()) {
            aViewHelp->setChecked(false);
            fActions.RunHandler(aViewHelp);
        }
        SetInfo();
    }
    if (!fFrame.bpMovies->isHidden())
        CallStep(Steps.RedrawCurrentMedia);
}

void TInfoPanes::aViewHelpExecute(QObject *)
{
    // The flag follows the action's check state, so SetInfo stays blocked exactly while help is
    // checked.
    infoShowingHelp = fActions["aViewHelp"]->isChecked();
    CheckInfoVisible();
    if (infoShowingHelp)
        SetHelp(nullptr);
    else
        SetInfo();
}

void TInfoPanes::bCloseInfoClick()
{
    if (wbInfo)
        wbInfo->Widget()->setFocus();
    fActions["aViewHelp"]->setChecked(false);
    infoShowingHelp = false;
    infoUnderHelp = false;
    QAction *aViewInfo = fActions["aViewInfo"];
    aViewInfo->setEnabled(true);
    // Checking aViewInfo before running it makes aViewInfoExecute leave the pane showing the
    // item's page with help off.
    aViewInfo->setChecked(true);
    fActions.Execute(aViewInfo);
    CallStep(Steps.CheckButtonEnabling);
    if (!fFrame.bpMovies->isHidden())
        CallStep(Steps.RedrawCurrentMedia);
}

void TInfoPanes::aViewPresInfoExecute(QObject *Sender)
{
    TDeferGuard defer(fUpdates, fFrame.pArea);
    // Sent by the action itself, the pane is shown. Sent by anything else, such as a row button
    // clicked while its page is shown, the pane is hidden.
    if (Sender == fActions["aViewPresInfo"]) {
        if (auto *control = qobject_cast<QWidget *>(fActions.ActionComponent()))
            CallStep(Steps.ClickToActivatePanel, control);
        CheckPresInfoVisible(true);
    } else {
        if (auto *control = qobject_cast<QWidget *>(Sender))
            CallStep(Steps.ClickToActivatePanel, control);
        CheckPresInfoVisible(false);
    }
    if (!bpPresInfo->isHidden()) {
        SetPresInfo(fElements.currentInfoSequenceXML);
        CallStep(Steps.ScrollInView, fElements.currentInfoSequenceXML);
    }
    // Records whether the pane ended up visible, so the request matches what is shown.
    requestedPresInfo = !bpPresInfo->isHidden();
    AdjustPresInfoButtons(CallStep(Steps.PresentationsPane));
}

void TInfoPanes::bClosePresInfoClick()
{
    CheckPresInfoVisible(false);
    requestedPresInfo = false;
    AdjustPresInfoButtons(CallStep(Steps.PresentationsPane));
    if (!fFrame.bpMovies->isHidden())
        CallStep(Steps.RedrawCurrentMedia);
}

void TInfoPanes::bClearInfoClick() { mDebug->clear(); }

// Each row's button has one of three states. With no page file it is disabled. With a page other
// than the current presentation it runs aViewPresInfo. For the current presentation it is held
// down, and a click on it hides the pane.
void TInfoPanes::AdjustPresInfoButtons(QWidget *)
{
    static const QString kButton = QStringLiteral("qibPresInfoVisibleInfo");
    QAction *aViewPresInfo = fActions["aViewPresInfo"];
    // Rows made later are adjusted when they are made.
    for (QWidget *row : CallStep(Steps.PresentationRows, false)) {
        TQuilImageButton *button = nullptr;
        // A row's copy of the template button is named after its clone, ending with the button's name.
        for (auto *b : row->findChildren<TQuilImageButton *>())
            if (b->objectName().endsWith(kButton) || b->objectName().startsWith(kButton + u'_')) {
                button = b;
                break;
            }
        if (!button)
            continue;
        TXMLElement *element = ElementOfControl(row);
        const QString file = GetPresInfoFilename(element);
        if (file.isEmpty() || !CallStep(Steps.FileExists, file)) {
            button->SetAction(nullptr);
            button->setProperty("presInfoShown", false);
            button->setEnabled(false);
        } else if (element != fElements.currentPresentationXML) {
            button->SetAction(aViewPresInfo);
            button->setProperty("presInfoShown", false);
            button->SetDown(false);
            aViewPresInfo->setEnabled(true);
            button->setEnabled(true);
        } else {
            button->SetAction(nullptr);
            button->setProperty("presInfoShown", true);
            // The click handler is connected once per button, guarded by a property, because this
            // method runs again on every change.
            if (!button->property("presInfoConnected").toBool()) {
                button->setProperty("presInfoConnected", true);
                QObject::connect(button, &TQuilImageButton::OnClick, button, [this, button] {
                    // The flag is read at click time, so a button that has since gone back to the
                    // action state does nothing here.
                    if (button->property("presInfoShown").toBool())
                        aViewPresInfoExecute(button);
                });
            }
            button->SetDown(true);
            button->setEnabled(true);
        }
    }
}

void TInfoPanes::CheckSequenceInfoXML()
{
    QWidget *pane = CallStep(Steps.PresentationsPane);
    const QList<QWidget *> rows = CallStep(Steps.PresentationRows, true);
    if (!pane || rows.isEmpty())
        return;
    // If a row is already bound to the current information sequence, nothing changes; otherwise
    // the first row is bound to it.
    for (QWidget *row : rows)
        if (ControlElement(row) == fElements.currentInfoSequenceXML)
            return;
    SetControlElement(rows.first(), fElements.currentInfoSequenceXML);
}
