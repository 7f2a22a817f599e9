#pragma once
// The control bar at the right of the pages: its groups of command buttons and their layout.
//
// The groups are panels of bpControl: at the top bpMenuInfoHelp, bpWebLink and bpSessionControl,
// at the bottom bpCircleControl with bpFrameControl above it (all docked), and between them the
// unaligned middle groups bpPageControl, bpSequenceControl and bpMovieControl, which the resize
// stacks with gaps of at most 40 pixels. Each group paints the slice of the bar's gradient it
// covers, so the bar reads as one surface.
//
// The playback controls are made by the playback area first (in a column of their own); Build
// takes them into the groups, and moves the frame slider bar bpTracker below the page. Controls
// are found by name below the form, so that a missing one counts as hidden.
//
// Owner: the page layout (TMainArea). GUI thread only.
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QPointer>

class QWidget;
class TMainActions;
class TQuilPanel;
class TWindowFrame;

// Lays the parts of a count badge (its disc first, then the label) on a button's top right corner,
// clear of the button's letter, each part centred over the disc.
void PlaceBadge(const std::vector<QWidget *> &parts, const QWidget *button);
// The panel takes the slice of its parent's vertical gradient that it covers.
void SetGradientFromParent(TQuilPanel *panel);

class TControlBar {
public:
    TControlBar(TWindowFrame &frame, TMainActions &actions);

    // Makes the groups and buttons and takes the playback controls into them (once, after the
    // playback area made its controls).
    void Build();
    bool Built() const { return fBuilt; }
    // Every resize of bpControl.
    void bpControlResize();
    // Resizing pArea: the tracker's gradient ends in the bar's colour at the tracker's height.
    void pAreaResize();
    // At start-up, after the product configuration: a presentation button alone among the page
    // buttons is the wide one.
    void CheckLonePresentation();

private:
    QWidget *W(const char *name) const;
    QWidget *Group(const char *name, int height, int align);
    void Adopt(QWidget *w, QWidget *group);

    TWindowFrame &fFrame;
    TMainActions &fActions;
    mutable QHash<QByteArray, QPointer<QWidget>> fKnown;
    bool fBuilt = false;
};
