#include "DeferredUpdates.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QWidget>

#include "FormHelpers.h"

void TDeferredUpdates::DeferUpdate(QWidget *control)
{
    if (!control)
        return;
    auto it = std::find_if(fEntries.begin(), fEntries.end(), [control](const TEntry &e) { return e.key == control; });
    if (it == fEntries.end()) {
        const bool first = fEntries.empty();
        fEntries.push_back({control, control, 0});
        it = fEntries.end() - 1;
        if (first && PauseWorker)
            PauseWorker(true);
    }
    if (it->counter == 0)
        control->setUpdatesEnabled(false);
    ++it->counter;
}

void TDeferredUpdates::DeferUpdateEnd(QWidget *control)
{
    auto it = std::find_if(fEntries.begin(), fEntries.end(), [control](const TEntry &e) { return e.key == control; });
    if (!control || it == fEntries.end())
        return;
    if (--it->counter > 0)
        return;
    QPointer<QWidget> alive = it->control;
    fEntries.erase(it);
    // The entry goes before anything below runs: a step that throws leaves no entry behind.
    const bool none = fEntries.empty();
    const auto resume = qScopeGuard([this, none] {
        if (none && PauseWorker)
            PauseWorker(false);
    });
    if (!alive)
        return;
    alive->setUpdatesEnabled(true);
    if (ControlAndParentsVisible(alive)) {
        // The layouts the rebuild changed settle first; then the control and its children are
        // painted now, in one pass with the update that enabling queued (repaint() would paint
        // once now and once more for that update).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!alive)
            return;
        alive->update();
        QCoreApplication::sendPostedEvents(alive->window(), QEvent::UpdateRequest);
        if (!alive)
            return;
        // The step shows the item again, which defers the form and ends it once more: that
        // inner end does not run the step again.
        if (alive == Form && !fFormEnding && MoviePageShowing && MoviePageShowing() && FormEnded) {
            fFormEnding = true;
            const auto clear = qScopeGuard([this] { fFormEnding = false; });
            FormEnded();
        }
    }
}

bool TDeferredUpdates::UpdatesDeferred(const QWidget *control) const
{
    if (!control)
        return !fEntries.empty();
    return Depth(control) > 0;
}

int TDeferredUpdates::Depth(const QWidget *control) const
{
    for (const TEntry &e : fEntries)
        if (e.key == control)
            return e.counter;
    return 0;
}
