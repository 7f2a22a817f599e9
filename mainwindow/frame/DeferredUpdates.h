#pragma once
// Counted suspension of a control's drawing while it is rebuilt. Deferrals of one control nest:
// the first stops its drawing, the last ends it and repaints the control with its children at
// once (only when it and its parents are visible). While any control is deferred the thumbnail
// worker is paused, so that it does not fight the rebuild for the disk.
//
// Every deferral is meant to be held by a TDeferGuard: an exception on the way (an item that
// cannot be opened) must not leave the area undrawn and the worker paused for good.
//
// Owner: the main form. GUI thread only.
#include <functional>
#include <vector>

#include <QPointer>

class QWidget;

class TDeferredUpdates {
public:
    // Pause(true) when the first control is deferred, Pause(false) when none is left.
    std::function<void(bool pause)> PauseWorker;
    // Run after the form's own deferral ended with the movie page and its picture showing.
    std::function<void()> FormEnded;
    // The form (its end runs FormEnded) and the widgets that decide it.
    QWidget *Form = nullptr;
    std::function<bool()> MoviePageShowing;

    void DeferUpdate(QWidget *control);
    // Without an entry for control nothing happens: an unmatched end cannot resume drawing that
    // another caller suspended.
    void DeferUpdateEnd(QWidget *control);
    // With null, whether any control is deferred.
    bool UpdatesDeferred(const QWidget *control) const;
    int Depth(const QWidget *control) const;

private:
    struct TEntry {
        QPointer<QWidget> control;
        const QWidget *key = nullptr;
        int counter = 0;
    };
    std::vector<TEntry> fEntries;
    bool fFormEnding = false;
};

// Defers control for the lifetime of the guard.
class TDeferGuard {
public:
    TDeferGuard(TDeferredUpdates &updates, QWidget *control) : fUpdates(updates), fControl(control)
    {
        fUpdates.DeferUpdate(control);
    }
    ~TDeferGuard() { fUpdates.DeferUpdateEnd(fControl); }
    TDeferGuard(const TDeferGuard &) = delete;
    TDeferGuard &operator=(const TDeferGuard &) = delete;

private:
    TDeferredUpdates &fUpdates;
    QWidget *fControl;
};
