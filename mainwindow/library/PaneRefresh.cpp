#include "PaneRefresh.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

template <typename F, typename... A>
void Run(const F &step, A... args)
{
    if (step)
        step(args...);
}

} // namespace

void TPaneRefresh::RefreshAll(TRefreshItems refreshSet, bool onlyIfVisible, bool searchActive)
{
    Run(Steps.Log, QStringLiteral("Refresh All:  onlyIfVisible=") +
                       (onlyIfVisible ? QStringLiteral("True") : QStringLiteral("False")));
    const bool viewerShown = bpGroupViewer && bpGroupViewer->isVisible();
    if (viewerShown)
        Run(Steps.DeferUpdate);
    // isVisible is true only when the pane and every parent are shown.
    const auto wanted = [&](TRefreshItem item, const QPointer<QWidget> &pane) {
        return (refreshSet & item) && (!onlyIfVisible || (pane && pane->isVisible()));
    };
    const auto refreshed = [&](const char *what) { Run(Steps.Log, QStringLiteral("Refreshed ") + QLatin1String(what)); };

    const bool presentations = wanted(riPresentations, sbPresentations);
    if (presentations) {
        Run(Steps.RefreshPresentations, searchActive);
        refreshed("Presentations");
    }
    if (wanted(riSequences, sbSequences)) {
        Run(Steps.RefreshSequences, false);
        refreshed("Sequences");
    }
    if (wanted(riMovies, sbMovies)) {
        Run(Steps.RefreshMovies, searchActive);
        refreshed("Movies");
    }
    if (wanted(riPictures, sbPictures)) {
        Run(Steps.RefreshPictures, false, searchActive);
        refreshed("Pictures");
    }
    if (wanted(riAlbums, sbAlbums)) {
        Run(Steps.RefreshAlbums);
        refreshed("Albums");
    }
    if (wanted(riSessionPreview, sbSessionPreview)) {
        Run(Steps.RefreshSessionPreview);
        refreshed("Session Preview");
    }
    if (wanted(riFeatureSet, bpFeatureSet))
        Run(Steps.RebuildFeatureSet);

    if (Steps.StopWaiting) {
        Steps.StopWaiting();
        Run(Steps.Log, QStringLiteral("Restarted ImageCache thread"));
    }
    Run(Steps.HighlightActiveItem);
    if (viewerShown) {
        Run(Steps.DeferUpdateEnd);
        if (bpGroupViewer)
            bpGroupViewer->update();
        QCoreApplication::processEvents();
    }
    if (presentations)
        Run(Steps.ShowFeatureSetName);
}

void TPaneRefresh::WMRefreshAll(qintptr wParam, qintptr lParam)
{
    RefreshAll(TRefreshItems(wParam & 255), (lParam & 1) != 0, (lParam & 2) != 0);
}
