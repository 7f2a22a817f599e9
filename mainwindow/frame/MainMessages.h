#pragma once
// The window messages the main form posts to itself (custom events QEvent::User + number, carried
// as TMessageEvent) and their handlers. The areas bind the handlers they own; the form's event()
// hands every message event here. A message without a bound handler is reported through Unbound;
// a number the form does not know is logged.
//
// Posting: PostUnique removes every queued message of the same number first, so requests made
// while one is pending coalesce into one run with the last parameters; PostDirect queues one more.
// Post picks the kind the message is normally posted with. WM_REFRESHALL is neither: requests
// made while one is pending merge into it (see PostRefreshAll), since each poster wants its own
// panes refreshed and the last parameters alone would drop the others'.
//
// Owner: the main form. GUI thread only (the posts may come from any thread).
#include <functional>
#include <map>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ScrollingPopupMenu.h"

class QEvent;
class TMessageEvent;

enum TMainMessage : int {
    WM_SIDELOAD = 0x5FF,               // a second start hands its parameters over (sent)
    WM_CHECKUPDATES = 0x602,           // the update timer: check now (posted directly)
    WM_UPDATECOUNT = 0x603,            // lParam: updates available (posted directly)
    WM_REFRESHSEQUENCES = 0x604,       // wParam: a panel or 0; lParam: an item or 0
    WM_NEXTITEM = 0x605,               // auto-play repeat count used up
    WM_REFRESHMOVIE = 0x606,           // wParam: redraw flag
    WM_REFRESHINFO = 0x608,
    WM_REFRESHUPDATECOUNT = 0x609,
    WM_REFRESHSESSIONPREVIEW = 0x60A,  // lParam: the remembered location (coalesced by its poster)
    WM_REFRESHALL = 0x60C,             // wParam: the panes to refresh; lParam: bit 0 only if visible, bit 1
    WM_FEATURESETNAMEOVERLAY = 0x60D,
    WM_FEATURESETCHANGE = 0x60F,
    WM_MENUCLOSED = TQuilPopupList::WM_MENUCLOSED,  // sent by the popup list
    WM_MENUINIT = TQuilPopupList::WM_MENUOPENING,   // sent by the popup list; nothing to do
};

class TMainMessages {
public:
    using THandler = std::function<void(const TMessageEvent &message)>;

    explicit TMainMessages(QObject *form);

    // The handler's name of a message of the table ("WMCheckUpdates"); empty for other numbers.
    static QString HandlerName(int message);
    // Every number of the table, ascending.
    static QList<int> Numbers();

    // Binds (an empty handler unbinds) the handler of a message of the table; false otherwise.
    bool Bind(int message, THandler handler);

    // Called with the handler's name when a message without a handler arrives.
    std::function<void(const QString &name)> Unbound;
    // Called with a line to log (an unknown number).
    std::function<void(const QString &line)> Log;

    // Posts to the form, replacing every queued message of that number.
    void PostUnique(int message, qintptr wParam = 0, qintptr lParam = 0);
    // Posts to the form as one more message.
    void PostDirect(int message, qintptr wParam = 0, qintptr lParam = 0);
    // Posts as the message normally is: directly for WM_CHECKUPDATES and WM_UPDATECOUNT, unique
    // for the others.
    void Post(int message, qintptr wParam = 0, qintptr lParam = 0);
    // Asks for WM_REFRESHALL with refreshSet (the panes' bits) and flags (bit 0: visible panes
    // only; bit 1: a search is active). While one is pending the request merges into it: the sets
    // and the search bit are OR-ed, and visible-only stays only when both asked for it (a hidden
    // pane one poster wants refreshed must not be skipped). One event without parameters is
    // queued; the merged parameters wait here until it is handled.
    void PostRefreshAll(qintptr refreshSet, qintptr flags);
    bool RefreshAllPending() const { return fRefreshAllPending; }
    // What the form posts once it is shown: the movie redrawn, the information and the update
    // count refreshed.
    void PostStartMessages();
    // Asks the form to close once the event loop gets to it (the update's restart).
    void PostClose();

    // Runs the handler of a message event; false when e is no message event of the form's.
    bool Dispatch(QEvent *e);

private:
    QPointer<QObject> fForm;
    std::map<int, THandler> fHandlers;
    bool fRefreshAllPending = false;
    qintptr fRefreshAllSet = 0;
    qintptr fRefreshAllFlags = 0;
};
