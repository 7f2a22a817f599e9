#include "ControlBar.h"

#include <algorithm>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QPainter>

#include "AlignLayout.h"
#include "ChangeCounts.h"
#include "MainActions.h"
#include "MainArea.h"
#include "QuilImageButton.h"
#include "QuilPanel.h"
#include "QuilShape.h"
#include "ScreenModes.h"
#include "WindowFrame.h"

namespace {

// The bar's gradient, top to bottom, and the start of the frame slider bar's.
constexpr TColor kBarTop = 0x4C5359;    // warm grey
constexpr TColor kBarBottom = 0x1B2126; // near black
constexpr TColor kTrackerTop = 0x0E1114;
constexpr int kButton = 28;
// How far a count badge stands out over its button's top right corner.
constexpr int kBadgeOut = 7;

// A strip of cells for an image button: normal, down, disabled, each with the glyph.
QImage GlyphStrip(const QString &glyph, int width)
{
    QImage strip(width * 3, kButton, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    // Outlined: the bar's gradient passes through every shade of the buttons' face.
    const QColor back[3] = {QColor(0x2E, 0x2B, 0x28), QColor(0xDD, 0xA3, 0x28), QColor(0x30, 0x30, 0x30)};
    const QColor fore[3] = {Qt::white, Qt::black, QColor(0x70, 0x70, 0x70)};
    const QColor edge[3] = {QColor(0x9A, 0x92, 0x86), QColor(0xF0, 0xC8, 0x70), QColor(0x50, 0x4C, 0x47)};
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    for (int i = 0; i < 3; ++i) {
        const QRect r(i * width + 1, 1, width - 2, kButton - 2);
        p.setPen(QPen(edge[i], 1));
        p.setBrush(back[i]);
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setPen(fore[i]);
        p.drawText(r, Qt::AlignCenter, glyph);
    }
    return strip;
}

TQuilImageButton *Button(QWidget *parent, const char *name, const QString &glyph, QAction *action, int width = kButton)
{
    auto *b = new TQuilImageButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetImageCount(3);
    b->SetPictures(GlyphStrip(glyph, width));
    b->resize(width, kButton);
    if (action) {
        b->SetAction(action);
        b->setToolTip(action->text());
    }
    return b;
}

// A count badge: a red disc with the count over it, hidden until there is something to count.
void Badge(QWidget *parent, const char *shapeName, const char *labelName)
{
    QLabel *label = NewCountBadge(parent, QString::fromLatin1(shapeName), QString::fromLatin1(labelName)).label;
    label->setAlignment(Qt::AlignCenter);
    label->resize(18, 18);
}

bool Shown(const QWidget *w) { return w && !w->isHidden(); }

} // namespace

void PlaceBadge(const std::vector<QWidget *> &parts, const QWidget *button)
{
    if (!button || button->isHidden() || parts.empty() || !parts.front())
        return;
    // The disc (the first part) on the button's top right corner, clear of its centred letter;
    // the rest (the count) centred over the disc. A hidden label may still have any size, so the
    // disc alone gives the box. The parts may stand on another panel than the button (the
    // control bar itself): the corner is mapped there.
    const QWidget *disc = parts.front();
    QPoint corner(button->x() + button->width() - disc->width() + kBadgeOut, button->y() - kBadgeOut);
    const QWidget *from = button->parentWidget(), *to = disc->parentWidget();
    if (from && to && from != to)
        corner = to->mapFrom(to->window(), from->mapTo(from->window(), corner));
    // The panel holding the badge clips it: a button in its panel's top row (the rows stand at
    // the top of their groups) gets the badge lowered onto its corner, never cut.
    if (to) {
        corner.setY(std::max(corner.y(), 0));
        corner.setX(std::min(corner.x(), to->width() - disc->width()));
    }
    for (QWidget *p : parts)
        if (p) {
            p->move(corner.x() + (disc->width() - p->width()) / 2, corner.y() + (disc->height() - p->height()) / 2);
            p->raise();
        }
}

void SetGradientFromParent(TQuilPanel *panel)
{
    auto *parent = panel ? qobject_cast<TQuilPanel *>(panel->parentWidget()) : nullptr;
    if (!parent)
        return;
    const int n = parent->height();
    panel->SetGradientType(gtVertical);
    panel->SetColor(InterpolateColor(parent->Color(), parent->ColorEnd(), panel->y(), n));
    panel->SetColorEnd(InterpolateColor(parent->Color(), parent->ColorEnd(), panel->y() + panel->height(), n));
}

TControlBar::TControlBar(TWindowFrame &frame, TMainActions &actions) : fFrame(frame), fActions(actions) {}

QWidget *TControlBar::W(const char *name) const
{
    QPointer<QWidget> &known = fKnown[QByteArray(name)];
    if (!known)
        known = qobject_cast<QWidget *>(fFrame.Component(QString::fromLatin1(name)));
    return known;
}

QWidget *TControlBar::Group(const char *name, int height, int align)
{
    auto *g = new TQuilPanel(fFrame.bpControl);
    g->setObjectName(QString::fromLatin1(name));
    g->SetBevelOuter(bvNone);
    g->SetGradientType(gtVertical);
    g->resize(fFrame.bpControl->width(), height);
    g->setMinimumHeight(height);
    if (auto *layout = dynamic_cast<TAlignLayout *>(fFrame.bpControl->layout()); layout && align != alNone)
        layout->addWidget(g, TAlign(align));
    else
        g->setProperty("Align", int(alNone));
    return g;
}

void TControlBar::Adopt(QWidget *w, QWidget *group)
{
    if (!w || !group || w->parentWidget() == group)
        return;
    // A new parent hides the control: it keeps the visibility it had.
    const bool hidden = w->isHidden();
    w->setParent(group);
    w->setVisible(!hidden);
}

void TControlBar::Build()
{
    if (fBuilt)
        return;
    fBuilt = true;
    QWidget *bar = fFrame.bpControl;
    if (auto *panel = qobject_cast<TQuilPanel *>(bar)) {
        panel->SetBevelOuter(bvNone);
        panel->SetGradientType(gtVertical);
        panel->SetColor(kBarTop);
        panel->SetColorEnd(kBarBottom);
    }
    // The playback column goes: the groups place the controls from now on.
    delete bar->layout();
    new TAlignLayout(bar);
    bar->setMinimumWidth(std::max(bar->minimumWidth(), 220));
    const auto action = [this](const char *name) { return fActions[name]; };

    // Top: menu, information and help; a web link (shown by products that have one); the session
    // pages.
    QWidget *menu = Group("bpMenuInfoHelp", 32, alTop);
    // The menu button is not tied to aMenu: it stays down while the menu is open, which a
    // button that follows the action's check mark would undo (the menus make its click).
    Button(menu, "qibMenu", QStringLiteral("\u2261"), nullptr)->setToolTip(QStringLiteral("Menu"));
    Button(menu, "qibInfo", QStringLiteral("i"), action("aViewInfo"));
    Button(menu, "qibHelp", QStringLiteral("?"), action("aViewHelp"));
    Badge(menu, "sUpdateCount", "lUpdateCount");
    QWidget *web = Group("bpWebLink", 24, alTop);
    web->move(0, 1);
    web->hide();
    QWidget *session = Group("bpSessionControl", 32, alTop);
    session->move(0, 2);
    Button(session, "qibSessionPreview", QStringLiteral("\u25A4"), action("aSessionPreview"));
    Button(session, "qibSessionEdit", QStringLiteral("\u270E"), action("aSessionLog"));
    // The recording switch: down while a session records; its click runs the action (counted once).
    if (QAction *record = action("aSessionRecord"))
        // Narrower: it stands in the gap between the two, over the slider's middle.
        Button(session, "qibSessionRecord", QStringLiteral("\u25CF"), record, kButton - 6)->setToolTip(record->toolTip());
    // Over it, while saves of the user data fail: "!" on a red disc.
    Badge(session, "sSaveProblem", "lSaveProblem");

    // Middle: the page buttons with their change counts, the presentation's items, the movie's
    // play group.
    QWidget *page = Group("bpPageControl", 32, alNone);
    Button(page, "qibMovie", QStringLiteral("A"), action("aViewAnimations"));
    Button(page, "qibPicture", QStringLiteral("P"), action("aViewPictures"));
    Button(page, "qibPresentation", QStringLiteral("T"), action("aViewPresentations"));
    Button(page, "qibPresentationLone", QStringLiteral("Templates"), action("aViewPresentations"), 3 * kButton)->hide();
    // The library's change counts, or made here for it to find.
    for (const char *kind : {"Movie", "Picture", "Presentation"}) {
        const QByteArray shape = QByteArray("s") + kind + "ChangeCount";
        const QByteArray label = QByteArray("l") + kind + "ChangeCount";
        if (W(shape.constData()) && W(label.constData())) {
            Adopt(W(shape.constData()), page);
            Adopt(W(label.constData()), page);
            W(label.constData())->raise();
        } else {
            Badge(page, shape.constData(), label.constData());
        }
    }

    if (QWidget *sequence = W("bpSequenceControl")) {
        sequence->setProperty("Align", int(alNone));
        Button(sequence, "qibAnimationBack", QStringLiteral("\u25C0\u25C0"), action("aItemBack"), 40);
        Button(sequence, "qibAnimationForward", QStringLiteral("\u25B6\u25B6"), action("aItemForward"), 40);
        // The item buttons stand in the top row: the slider and the captions below them.
        if (QLayout *column = sequence->layout())
            column->setContentsMargins(8, kButton + 2, 8, 2);
        sequence->resize(bar->width(), std::max(sequence->sizeHint().height(), kButton + 56));
    }

    QWidget *movie = Group("bpMovieControl", 2 * kButton + 8, alNone);
    auto *background = new TQuilShape(movie);
    background->setObjectName(QStringLiteral("iPlayControlBackground"));
    background->SetShape(qstRoundRectangle);
    background->SetBrush(QColor(0x26, 0x21, 0x1B));
    background->SetPen(QPen(QColor(0x70, 0x6A, 0x60), 1));
    background->resize(196, 2 * kButton + 8);
    for (const char *name : {"qibPlay", "qibLoop"})
        if (QWidget *b = W(name)) {
            Adopt(b, movie);
            b->resize(kButton, kButton);
        }
    if (QWidget *play = W("qibPlay"))
        play->move(background->x() + 6, background->y() + 4);
    for (const char *name : {"iTortoiseHare", "iTortoiseHareDim"}) {
        auto *hare = new QLabel(QStringLiteral("\u2248"), movie);
        hare->setObjectName(QString::fromLatin1(name));
        hare->setAlignment(Qt::AlignCenter);
        hare->setToolTip(QStringLiteral("Control play speed"));
        hare->setStyleSheet(qstrcmp(name, "iTortoiseHare") == 0 ? QStringLiteral("color: white; font-size: 16px")
                                                                 : QStringLiteral("color: #70695F; font-size: 16px"));
        hare->resize(20, kButton);
    }
    auto *speedBack = new QWidget(movie);
    speedBack->setObjectName(QStringLiteral("iSpeedBackground"));
    speedBack->setAutoFillBackground(true);
    QPalette pal = speedBack->palette();
    pal.setColor(QPalette::Window, QColor(0x3A, 0x36, 0x31));
    speedBack->setPalette(pal);
    if (QWidget *speed = W("btSpeedTrackerHost")) {
        Adopt(speed, movie);
        speed->resize(120, 18);
        speedBack->resize(speed->width() + 8, kButton);
        speed->raise();
    }
    background->lower();

    // Bottom: the circle slider at the very bottom, the frame buttons above it.
    QWidget *circle = Group("bpCircleControl", 68, alBottom);
    circle->move(0, 10000);
    if (QWidget *ring = W("iCircleControl")) {
        Adopt(ring, circle);
        ring->resize(120, 66);
        if (auto *panel = qobject_cast<TQuilPanel *>(ring))
            panel->SetParentBackground(true);
    }
    QWidget *frame = Group("bpFrameControl", kButton + 4, alBottom);
    frame->move(0, 9000);
    for (const char *name : {"qibFrameBack", "qibFrameForward"})
        if (QWidget *b = W(name)) {
            Adopt(b, frame);
            b->resize(kButton, kButton);
        }

    // The frame slider bar lies below the page, across the area.
    if (QWidget *tracker = W("bpTracker")) {
        const bool hidden = tracker->isHidden();
        tracker->setParent(fFrame.pArea);
        tracker->setGeometry(0, 20000, fFrame.pArea->width(), 40);
        tracker->setMinimumHeight(40);
        if (auto *layout = dynamic_cast<TAlignLayout *>(fFrame.pArea->layout()))
            layout->addWidget(tracker, alBottom);
        tracker->setVisible(!hidden);
        if (auto *panel = qobject_cast<TQuilPanel *>(tracker)) {
            panel->SetBevelOuter(bvNone);
            panel->SetGradientType(gtVertical);
            panel->SetColor(kTrackerTop);
        }
        pAreaResize();
    }
    RealignChildren(bar);
    bpControlResize();
}

void TControlBar::CheckLonePresentation()
{
    QWidget *lone = W("qibPresentationLone");
    QWidget *presentation = W("qibPresentation");
    if (!lone || !presentation)
        return;
    if (!Shown(W("qibMovie")) && !Shown(W("qibPicture")) && Shown(presentation)) {
        presentation->hide();
        lone->show();
    } else {
        lone->hide();
    }
    bpControlResize();
}

void TControlBar::bpControlResize()
{
    QWidget *bar = fFrame.bpControl;
    // The docked groups first: the rest is placed between them.
    RealignChildren(bar);

    // 1: the rows, centred at the top of their groups
    const auto centre = [&](std::initializer_list<const char *> names) {
        std::vector<QWidget *> row;
        std::vector<int> widths;
        for (const char *name : names)
            if (QWidget *w = W(name); w && !w->isHidden()) {
                row.push_back(w);
                widths.push_back(w->width());
            }
        const std::vector<int> lefts = CentreRow(bar->width(), widths);
        for (size_t k = 0; k < row.size(); ++k)
            row[k]->move(lefts[k], 0);
    };
    QWidget *play = W("qibPlay");
    QWidget *background = W("iPlayControlBackground");
    const QPoint playOffset = play && background ? play->pos() - background->pos() : QPoint();
    centre({"qibMenu", "qibInfo", "qibHelp"});
    centre({"qibMovie", "qibPicture", "qibPresentation", "qibPresentationLone"});
    centre({"qibFrameBack", "qibFrameForward"});
    centre({"qibAnimationBack", "qibAnimationForward"});
    centre({"iPlayControlBackground"});
    centre({"iCircleControl"});

    // 2: the count badges over their buttons
    PlaceBadge({W("sUpdateCount"), W("lUpdateCount")}, W("qibMenu"));
    PlaceBadge({W("sMovieChangeCount"), W("lMovieChangeCount")}, W("qibMovie"));
    PlaceBadge({W("sPictureChangeCount"), W("lPictureChangeCount")}, W("qibPicture"));
    const std::vector<QWidget *> presentationBadge = {W("sPresentationChangeCount"), W("lPresentationChangeCount")};
    PlaceBadge(presentationBadge, W("qibPresentation"));
    PlaceBadge(presentationBadge, W("qibPresentationLone"));

    // 3
    if (QWidget *preview = W("qibSessionPreview"))
        if (QWidget *back = W("qibAnimationBack"))
            preview->move(back->x(), preview->y());
    if (QWidget *edit = W("qibSessionEdit"))
        if (QWidget *forward = W("qibAnimationForward"))
            edit->move(forward->x() + forward->width() - edit->width(), edit->y());
    if (QWidget *record = W("qibSessionRecord"))
        if (QWidget *preview = W("qibSessionPreview"); preview && W("qibSessionEdit"))
            record->move((preview->x() + W("qibSessionEdit")->x() + W("qibSessionEdit")->width() - record->width()) / 2,
                         record->y());
    PlaceBadge({W("sSaveProblem"), W("lSaveProblem")}, W("qibSessionRecord"));

    // 4: the play group keeps its place on the centred background
    if (play && background) {
        play->move(background->pos() + playOffset);
        const int dx = playOffset.x();
        if (QWidget *loop = W("qibLoop"))
            loop->move(play->x(), play->y() + play->height());
        int tortoiseRight = play->x() + play->width() + dx;
        for (const char *name : {"iTortoiseHare", "iTortoiseHareDim"})
            if (QWidget *hare = W(name)) {
                hare->move(play->x() + play->width() + dx, play->y());
                tortoiseRight = hare->x() + hare->width();
            }
        QWidget *speed = W("btSpeedTrackerHost");
        if (QWidget *speedBack = W("iSpeedBackground")) {
            const int sliderWidth = speed ? speed->width() : speedBack->width();
            speedBack->move(tortoiseRight + (sliderWidth - speedBack->width()) / 2 + dx, play->y());
        }
        if (speed)
            speed->move(tortoiseRight + dx, play->y() + (play->height() - speed->height()) / 2);
    }

    // 5: the middle groups
    int top = 0;
    for (const char *name : {"bpMenuInfoHelp", "bpWebLink", "bpSessionControl"})
        if (QWidget *w = W(name); w && (!w->isHidden() || qstrcmp(name, "bpMenuInfoHelp") == 0))
            top = w->y() + w->height();
    int bottom = bar->height();
    for (const char *name : {"bpCircleControl", "bpFrameControl"})
        if (QWidget *w = W(name); w && !w->isHidden())
            bottom = w->y();
    std::vector<QWidget *> middle;
    std::vector<int> heights;
    for (const char *name : {"bpPageControl", "bpSequenceControl", "bpMovieControl"})
        if (QWidget *w = W(name); w && !w->isHidden()) {
            middle.push_back(w);
            heights.push_back(w->height());
        }
    const std::vector<int> tops = StackMiddleGroups(top, bottom, heights);
    int S = 0;
    for (size_t k = 0; k < middle.size(); ++k) {
        // Unaligned, but as wide as the bar (the rows are centred in the bar's width).
        if (fBuilt)
            middle[k]->setGeometry(0, tops[k], bar->width(), heights[k]);
        else
            middle[k]->move(middle[k]->x(), tops[k]);
        S += heights[k];
    }
    int fixed = 0;
    for (const char *name : {"bpMenuInfoHelp", "bpWebLink", "bpSessionControl", "bpCircleControl", "bpFrameControl"})
        if (QWidget *w = W(name); w && !w->isHidden())
            fixed += w->height();
    bar->setMinimumHeight(fixed + S);
    // Nor is the window lower than that, with its title bar above the bar: a window manager takes
    // it from the window's size hints, and KeepMinimumSize holds it where none runs.
    if (QWidget *form = bar->window(); form != bar)
        form->setMinimumHeight(MinimumHeightWithinScreen(form, bar->mapTo(form, QPoint(0, 0)).y() + fixed + S));

    // 6: the diagnostic panels
    QWidget *web = W("bpWebLink");
    QWidget *session = W("bpSessionControl");
    if (web && session) {
        const auto place = [bar](QWidget *panel, QRect r) {
            if (!panel)
                return;
            if (QWidget *parent = panel->parentWidget(); parent && parent != bar && parent->window() == bar->window())
                r.moveTopLeft(parent->mapFrom(bar->window(), bar->mapTo(bar->window(), r.topLeft())));
            panel->setGeometry(r);
        };
        const int width = session->width() - 4;
        if (QWidget *debug = W("pMovieDebug")) {
            place(debug, QRect(web->x(), web->y(), width, session->y() + session->height()));
            QWidget *counter = W("lMovieDebugCounter");
            std::vector<QWidget *> children;
            for (QObject *o : debug->children())
                if (auto *c = qobject_cast<QWidget *>(o))
                    children.push_back(c);
            if (children.size() > 1) {
                const int h = (debug->height() - (counter && counter->parentWidget() == debug ? counter->height() : 0))
                    / int(children.size() - 1);
                for (QWidget *c : children)
                    if (c != counter)
                        c->resize(c->width(), h);
            }
        }
        if (QWidget *memory = W("pLiveMemoryStatus")) {
            QWidget *sequence = W("bpSequenceControl");
            place(memory, QRect(web->x(), session->y() + session->height(), width, sequence ? sequence->height() : 0));
        }
    }

    // 7: each group paints its slice of the bar's gradient
    for (const char *name : {"bpMenuInfoHelp", "bpWebLink", "bpSessionControl", "bpPageControl", "bpSequenceControl",
                             "bpMovieControl", "bpFrameControl", "bpCircleControl"})
        if (auto *panel = qobject_cast<TQuilPanel *>(W(name)))
            SetGradientFromParent(panel);
    if (fFrame.pSizeCorner)
        fFrame.pSizeCorner->raise();
}

void TControlBar::pAreaResize()
{
    auto *bar = qobject_cast<TQuilPanel *>(fFrame.bpControl);
    auto *tracker = qobject_cast<TQuilPanel *>(W("bpTracker"));
    if (bar && tracker)
        tracker->SetColorEnd(bar->ColorAtPos(QPoint(0, bar->height() - tracker->height())));
}
