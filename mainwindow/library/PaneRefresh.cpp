/*
 * Refreshes the library panes and the other main-area lists in one pass. A bit set picks the
 * members, and each refresh step the owner bound in Steps is called in a fixed order, optionally
 * only for panes that are shown. The thumbnail worker is woken once after all of them, and the
 * active item is highlighted. When the group viewer is shown, its updates are deferred around the
 * whole pass.
 */
#include "PaneRefresh.h"

#include <QCoreApplication>
#include <QWidget>

#include "StepCall.h"

void TPaneRefresh::RefreshAll(TRefreshItems refreshSet, bool onlyIfVisible, bool searchActive)
{
    CallStep(Steps.Log, QStringLiteral("Refresh All:  onlyIfVisible=") +
                       (onlyIfVisible ? QStringLiteral("True") : QStringLiteral("False")));
    // Read once, so DeferUpdateEnd below pairs with DeferUpdate even if a step hides or shows the
    // viewer meanwhile.
    const bool viewerShown = bpGroupViewer && bpGroupViewer->isVisible();
    if (viewerShown)
        CallStep(Steps.DeferUpdate);
    // isVisible is true only when the pane and every parent are shown.
    const auto wanted = [&](TRefreshItem item, const QPointer<QWidget> &pane) {
        return (refreshSet & item) && (!onlyIfVisible || (pane && pane->isVisible()));
    };
    const auto refreshed = [&](const char *what) { CallStep(Steps.Log, QStringLiteral("Refreshed ") + QLatin1String(what)); };

    // Kept because the feature-set name is shown only after a presentations refresh, at the very
    // end.
    const bool presentations = wanted(riPresentations, sbPresentations);
    if (presentations) {
        CallStep(Steps.RefreshPresentations, searchActive);
        refreshed("Presentations");
    }
    if (wanted(riSequences, sbSequences)) {
        CallStep(Steps.RefreshSequences, false);
        refreshed("Sequences");
    }
    if (wanted(riMovies, sbMovies)) {
        CallStep(Steps.RefreshMovies, searchActive);
        refreshed("Movies");
    }
    if (wanted(riPictures, sbPictures)) {
        CallStep(Steps.RefreshPictures, false, searchActive);
        refreshed("Pictures");
    }
    if (wanted(riAlbums, sbAlbums)) {
        CallStep(Steps.RefreshAlbums);
        refreshed("Albums");
    }
    if (wanted(riSessionPreview, sbSessionPreview)) {
        CallStep(Steps.RefreshSessionPreview);
        refreshed("Session Preview");
    }
    if (wanted(riFeatureSet, bpFeatureSet))
        CallStep(Steps.RebuildFeatureSet);

    // Tested directly rather than through CallStep, so the restart line is logged only when a
    // worker is bound.
    if (Steps.StopWaiting) {
        Steps.StopWaiting();
        CallStep(Steps.Log, QStringLiteral("Restarted ImageCache thread"));
    }
    CallStep(Steps.HighlightActiveItem);
    if (viewerShown) {
        CallStep(Steps.DeferUpdateEnd);
        if (bpGroupViewer)
            bpGroupViewer->update();
        // Lets the viewer's repaint run before the handler returns.
        QCoreApplication::processEvents();
    }
    if (presentations)
        CallStep(Steps.ShowFeatureSetName);
}

void TPaneRefresh::WMRefreshAll(qintptr wParam, qintptr lParam)
{
    // Only the low byte of wParam counts: 0x118 & 255 = 24 = riSequences | riPresentations. With
    // lParam 3, both onlyIfVisible and searchActive are set.
    RefreshAll(TRefreshItems(wParam & 255), (lParam & 1) != 0, (lParam & 2) != 0);
}
