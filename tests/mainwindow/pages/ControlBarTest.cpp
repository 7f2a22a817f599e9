// The control bar: its groups made around the playback controls, rows centred, badges over their
// buttons, the middle groups stacked, the diagnostic panels' places, the gradient slices and the
// frame slider bar's gradient below the page; RealignScreen's steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "ControlBar.h"
#include "PagesHarness.h"
#include "QuilImageButton.h"
#include "QuilPanel.h"

using pagestest::PagesHarness;

namespace {

QWidget *Named(PagesHarness &h, const char *name)
{
    return qobject_cast<QWidget *>(h.frame.Component(QString::fromLatin1(name)));
}

QWidget *Sized(QWidget *parent, const char *name, int w, int h)
{
    auto *c = new QWidget(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->resize(w, h);
    return c;
}

TEST(ControlBarGeometry, BadgesSitOnTheButtonsCornerClearOfItsLetter)
{
    QWidget parent;
    QWidget *button = Sized(&parent, "b", 28, 28);
    button->move(50, 7);
    QWidget *shape = Sized(&parent, "s", 14, 14);
    QWidget *label = Sized(&parent, "l", 10, 13);
    PlaceBadge({shape, label}, button);
    // The label centred over the disc.
    EXPECT_LE(std::abs(label->geometry().center().x() - shape->geometry().center().x()), 1);
    EXPECT_LE(std::abs(label->geometry().center().y() - shape->geometry().center().y()), 1);
    // On the top right corner, clear of each page button's letter as the glyph strip draws it.
    EXPECT_TRUE(shape->geometry().intersects(button->geometry()));
    QFont f = QApplication::font();
    f.setBold(true);
    const QFontMetrics fm(f);
    const QRect face(button->x() + 1, button->y() + 1, 26, 26);
    for (const QString &glyph : {QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("\u2261")}) {
        const QRect drawn = fm.tightBoundingRect(glyph).translated(
            face.x() + (face.width() - fm.horizontalAdvance(glyph)) / 2, face.y() + (face.height() - fm.height()) / 2 + fm.ascent());
        EXPECT_FALSE(shape->geometry().intersects(drawn)) << glyph.toStdString();
    }
    // Parts on another panel than the button land on the same place of the window.
    QWidget group(&parent), other(&parent);
    group.setGeometry(0, 40, 200, 40);
    other.setGeometry(0, 0, 200, 200);
    button->setParent(&group);
    button->move(50, 7);
    shape->setParent(&other);
    PlaceBadge({shape}, button);
    EXPECT_EQ(shape->pos(), QPoint(50 + 28 - 14 + 7, 40 + 7 - 7));
    // A hidden button leaves its badge where it was.
    const QPoint was = shape->pos();
    button->hide();
    button->move(0, 0);
    PlaceBadge({shape}, button);
    EXPECT_EQ(shape->pos(), was);
}

TEST(ControlBarGeometry, APanelTakesItsSliceOfTheParentsGradient)
{
    TQuilPanel parent;
    parent.resize(100, 200);
    parent.SetColor(0x000000);
    parent.SetColorEnd(0xC8C8C8); // 200 in each channel: one step a pixel
    auto *child = new TQuilPanel(&parent);
    child->setGeometry(0, 30, 100, 50);
    SetGradientFromParent(child);
    EXPECT_EQ(child->GradientType(), gtVertical);
    EXPECT_EQ(child->Color(), 0x1E1E1Eu);
    EXPECT_EQ(child->ColorEnd(), 0x505050u);
    // Not on a panel: nothing to take.
    QWidget plain;
    auto *orphan = new TQuilPanel(&plain);
    orphan->SetColor(0x123456);
    SetGradientFromParent(orphan);
    EXPECT_EQ(orphan->Color(), 0x123456u);
}

struct BuiltBar : PagesHarness {
    TControlBar &bar() { return area->ControlBar(); }
    QWidget *movieDebug = nullptr;
    QLabel *counter = nullptr;
    QWidget *memory = nullptr;
    TQuilPanel *tracker = nullptr;

    BuiltBar()
    {
        // The playback area's frame slider bar is a gradient panel.
        delete bpTracker;
        tracker = new TQuilPanel(frame.bpControl);
        tracker->setObjectName(QStringLiteral("bpTracker"));
        bpTracker = tracker;
        for (const char *name : {"qibFrameBack", "qibFrameForward", "qibLoop"})
            Sized(frame.bpControl, name, 28, 28);
        Sized(frame.bpControl, "btSpeedTrackerHost", 120, 18);
        Sized(frame.bpControl, "iCircleControl", 120, 72);
        auto *sequence = new TQuilPanel(frame.bpControl);
        sequence->setObjectName(QStringLiteral("bpSequenceControl"));
        sequence->resize(200, 90);
        // The diagnostic panels: three read-outs and the counter.
        movieDebug = Sized(frame.bpControl, "pMovieDebug", 10, 10);
        for (const char *name : {"lA", "lB", "lC"})
            Sized(movieDebug, name, 50, 5);
        counter = new QLabel(QStringLiteral("0"), movieDebug);
        counter->setObjectName(QStringLiteral("lMovieDebugCounter"));
        counter->resize(50, 16);
        memory = Sized(frame.bpControl, "pLiveMemoryStatus", 10, 10);
        bar().Build();
        window.show();
    }
    // The form runs these on the resizes of the bar and the area.
    void Settle()
    {
        QApplication::processEvents();
        bar().bpControlResize();
        bar().pAreaResize();
    }
};

TEST(ControlBarTest, RowsCentredAtEveryWidth)
{
    BuiltBar h;
    for (const int width : {900, 1100, 1280}) {
        SCOPED_TRACE(width);
        h.window.resize(width, 900);
        h.frame.bpControl->setFixedWidth(220 + (width - 900) / 10);
        h.Settle();
        const int w = h.frame.bpControl->width();
        // Menu, information and help: three buttons of 28 centred in the bar.
        EXPECT_EQ(Named(h, "qibMenu")->x(), (w - 84) / 2);
        EXPECT_EQ(Named(h, "qibHelp")->x(), (w - 84) / 2 + 56);
        EXPECT_EQ(Named(h, "qibMenu")->y(), 0);
        // The lone presentation button stays hidden: three page buttons.
        EXPECT_EQ(Named(h, "qibMovie")->x(), (w - 84) / 2);
        // The session buttons line up with the item buttons below them.
        EXPECT_EQ(Named(h, "qibSessionPreview")->x(), Named(h, "qibAnimationBack")->x());
        QWidget *forward = Named(h, "qibAnimationForward");
        QWidget *edit = Named(h, "qibSessionEdit");
        EXPECT_EQ(edit->x() + edit->width(), forward->x() + forward->width());
        // The play group keeps its offset on the centred background; the loop under play.
        QWidget *background = Named(h, "iPlayControlBackground");
        EXPECT_EQ(background->x(), (w - background->width()) / 2);
        EXPECT_EQ(h.qibPlay->pos() - background->pos(), QPoint(6, 4));
        EXPECT_EQ(Named(h, "qibLoop")->pos(), h.qibPlay->pos() + QPoint(0, h.qibPlay->height()));
        QWidget *hare = Named(h, "iTortoiseHare");
        EXPECT_EQ(hare->x(), h.qibPlay->x() + h.qibPlay->width() + 6);
        // Every middle group as wide as the bar.
        for (const char *name : {"bpPageControl", "bpSequenceControl", "bpMovieControl"})
            EXPECT_EQ(Named(h, name)->width(), w) << name;
    }
}

TEST(ControlBarTest, MiddleGroupsLeave40And40WhenThereIsRoom)
{
    BuiltBar h;
    h.window.resize(900, 1000);
    h.Settle();
    QWidget *sequence = Named(h, "bpSequenceControl");
    QWidget *movie = Named(h, "bpMovieControl");
    QWidget *frameGroup = Named(h, "bpFrameControl");
    QWidget *session = Named(h, "bpSessionControl");
    QWidget *page = Named(h, "bpPageControl");
    ASSERT_GT(frameGroup->y() - (session->y() + session->height()), 400) << "ample room";
    EXPECT_EQ(movie->y() - (sequence->y() + sequence->height()), 40);
    EXPECT_EQ(frameGroup->y() - (movie->y() + movie->height()), 40);
    // The rest is split between the room above the page group and the gap below it.
    const int above = page->y() - (session->y() + session->height());
    const int below = sequence->y() - (page->y() + page->height());
    EXPECT_LE(std::abs(above - below), 1);
    // The bottom groups: the circle at the very bottom, the frame buttons above it.
    QWidget *circle = Named(h, "bpCircleControl");
    EXPECT_EQ(circle->y() + circle->height(), h.frame.bpControl->height());
    EXPECT_EQ(frameGroup->y() + frameGroup->height(), circle->y());
    // The bar may not get lower than its groups.
    int groups = 0;
    for (const char *name : {"bpMenuInfoHelp", "bpSessionControl", "bpPageControl", "bpSequenceControl",
                             "bpMovieControl", "bpFrameControl", "bpCircleControl"})
        groups += Named(h, name)->height();
    EXPECT_EQ(h.frame.bpControl->minimumHeight(), groups);
}

TEST(ControlBarTest, DiagnosticPanelsAndGradientSlices)
{
    BuiltBar h;
    h.window.resize(900, 800);
    h.Settle();
    QWidget *web = Named(h, "bpWebLink");
    QWidget *session = Named(h, "bpSessionControl");
    EXPECT_EQ(h.movieDebug->geometry(),
              QRect(web->x(), web->y(), session->width() - 4, session->y() + session->height()));
    // Every read-out but the counter shares what the counter leaves.
    const int share = (h.movieDebug->height() - h.counter->height()) / 3;
    for (const char *name : {"lA", "lB", "lC"})
        EXPECT_EQ(h.movieDebug->findChild<QWidget *>(QString::fromLatin1(name))->height(), share) << name;
    EXPECT_EQ(h.counter->height(), 16);
    EXPECT_EQ(h.memory->geometry(), QRect(web->x(), session->y() + session->height(), session->width() - 4,
                                          Named(h, "bpSequenceControl")->height()));

    // The groups paint the bar's gradient where they stand: no seam at their edges.
    auto *bar = qobject_cast<TQuilPanel *>(h.frame.bpControl);
    ASSERT_NE(bar, nullptr);
    for (const char *name : {"bpMenuInfoHelp", "bpSessionControl", "bpPageControl", "bpSequenceControl",
                             "bpMovieControl", "bpFrameControl", "bpCircleControl"}) {
        auto *group = qobject_cast<TQuilPanel *>(Named(h, name));
        ASSERT_NE(group, nullptr) << name;
        EXPECT_EQ(group->Color(), bar->ColorAtPos(QPoint(0, group->y()))) << name;
        EXPECT_EQ(group->ColorEnd(), bar->ColorAtPos(QPoint(0, group->y() + group->height()))) << name;
    }
    EXPECT_NE(bar->Color(), bar->ColorEnd());
    // The frame slider bar stands below the page; its gradient ends in the bar's colour level with it.
    EXPECT_EQ(h.tracker->parentWidget(), h.frame.pArea);
    h.window.resize(900, 700);
    h.Settle();
    EXPECT_EQ(h.tracker->ColorEnd(), bar->ColorAtPos(QPoint(0, bar->height() - h.tracker->height())));
    EXPECT_EQ(h.tracker->y() + h.tracker->height(), h.frame.pArea->height());
}

TEST(ControlBarTest, LonePresentationButton)
{
    BuiltBar h;
    QWidget *lone = Named(h, "qibPresentationLone");
    QWidget *presentation = Named(h, "qibPresentation");
    h.bar().CheckLonePresentation();
    EXPECT_TRUE(lone->isHidden());
    EXPECT_FALSE(presentation->isHidden());
    Named(h, "qibMovie")->hide();
    Named(h, "qibPicture")->hide();
    h.bar().CheckLonePresentation();
    EXPECT_FALSE(lone->isHidden());
    EXPECT_TRUE(presentation->isHidden());
    // The presentation badge follows the button that shows (on its corner: the button stands in
    // its group's top row).
    QWidget *disc = Named(h, "sPresentationChangeCount");
    EXPECT_EQ(disc->mapTo(disc->window(), QPoint()), lone->mapTo(lone->window(), QPoint(lone->width() - disc->width() + 7, 0)));
}

TEST(ControlBarTest, RealignScreenRunsTheSizesInOrder)
{
    PagesHarness h;
    h.area->Steps.SetThumbnailSizes = [&h] { h.calls << "SetThumbnailSize"; };
    h.area->Steps.SetAlbumSize = [&h] { h.calls << "SetAlbumSize"; };
    h.area->Steps.SetConstraint = [&h] { h.calls << "SetConstraint"; };
    h.area->RealignScreen();
    EXPECT_EQ(h.calls, (QStringList{"SetThumbnailSize", "SetAlbumSize", "SetConstraint"}));
}

} // namespace

TEST(ControlBarTest, TheSessionGroupHoldsTheRecordingSwitch)
{
    BuiltBar h;
    h.Settle();
    QAction *record = h.actions[static_cast<const char *>("aSessionRecord")];
    ASSERT_TRUE(record && record->isCheckable());
    auto *button = qobject_cast<TQuilImageButton *>(Named(h, "qibSessionRecord"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->parentWidget(), Named(h, "bpSessionControl"));
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->toolTip(), record->toolTip());
    EXPECT_FALSE(button->toolTip().isEmpty());
    // Between the preview and the log buttons, overlapping neither, at every width of the bar.
    for (const int width : {900, 1100, 1280}) {
        h.window.resize(width, 900);
        h.frame.bpControl->setFixedWidth(220 + (width - 900) / 10);
        h.Settle();
        for (const char *name : {"qibSessionPreview", "qibSessionEdit"})
            EXPECT_FALSE(button->geometry().intersects(Named(h, name)->geometry()))
                << name << " " << Named(h, name)->x() << "+" << Named(h, name)->width() << " record " << button->x();
    }
    // A click runs the action once and the button stays down while recording.
    int triggered = 0;
    QObject::connect(record, &QAction::triggered, [&] { ++triggered; });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(record->isChecked());
    EXPECT_TRUE(button->Checked());
    record->setChecked(false); // as the session's end does
    EXPECT_FALSE(button->Checked());
}
