/*
 * Maps the form's custom message numbers to handler names and bound handlers, posts those messages
 * to the form, and runs the bound handler when the form's event() passes an event to Dispatch. The
 * static table kMessages is the one list of known numbers: HandlerName, Numbers and Bind all
 * consult it, so a number outside it can be neither bound nor dispatched. WM_REFRESHALL keeps its
 * merged parameters and a pending mark in members between PostRefreshAll and Dispatch, so the one
 * queued event carries everything requested while it waited.
 */
#include "MainMessages.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include "WinHelpers.h"

namespace {

// One row of the message table: a message number and the handler name reported for it.
struct TMessageDef {
    int number;
    const char *handler;
};

const TMessageDef kMessages[] = {
    {WM_SIDELOAD, "WMSideload"},
    {WM_CHECKUPDATES, "WMCheckUpdates"},
    {WM_UPDATECOUNT, "WMUpdateCount"},
    {WM_REFRESHSEQUENCES, "WMRrefeshSequences"},
    {WM_NEXTITEM, "WMNextItem"},
    {WM_REFRESHMOVIE, "WMRefreshMovie"},
    {WM_REFRESHINFO, "WMRefreshInfo"},
    {WM_REFRESHUPDATECOUNT, "WMRefreshUpdateCount"},
    {WM_REFRESHSESSIONPREVIEW, "WMRefreshSessionPreview"},
    {WM_REFRESHALL, "WMRefreshAll"},
    {WM_FEATURESETNAMEOVERLAY, "WMFeatureSetNameOverlay"},
    {WM_FEATURESETCHANGE, "WMFeatureSetChange"},
    {WM_MENUCLOSED, "WMMenuClosed"},
    {WM_MENUINIT, "WMMenuInit"},
};

} // namespace

// Binding WM_MENUINIT to a no-op keeps Dispatch from reporting it through Unbound each time a
// popup menu opens.
TMainMessages::TMainMessages(QObject *form) : fForm(form)
{
    // Opening a popup menu needs nothing from the form.
    fHandlers[WM_MENUINIT] = [](const TMessageEvent &) {};
}

QString TMainMessages::HandlerName(int message)
{
    // Linear search of the table; the first row with the number wins.
    for (const TMessageDef &d : kMessages) {
        if (d.number == message)
            return QString::fromLatin1(d.handler);
    }
    return QString();
}

QList<int> TMainMessages::Numbers()
{
    QList<int> numbers;
    for (const TMessageDef &d : kMessages)
        numbers.append(d.number);
    // Sorted because the table is not listed in numeric order.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool TMainMessages::Bind(int message, THandler handler)
{
    // Only numbers in the table can be bound, so Dispatch never finds a handler for an unknown
    // number.
    if (HandlerName(message).isEmpty())
        return false;
    if (handler)
        fHandlers[message] = std::move(handler);
    else
        fHandlers.erase(message);
    return true;
}

void TMainMessages::PostUnique(int message, qintptr wParam, qintptr lParam)
{
    if (fForm)
        PostUniqueMessage(fForm, message, wParam, lParam);
}

void TMainMessages::PostDirect(int message, qintptr wParam, qintptr lParam)
{
    if (fForm)
        QCoreApplication::postEvent(fForm, new TMessageEvent(message, wParam, lParam));
}

void TMainMessages::Post(int message, qintptr wParam, qintptr lParam)
{
    if (message == WM_CHECKUPDATES || message == WM_UPDATECOUNT)
        PostDirect(message, wParam, lParam);
    else if (message == WM_REFRESHALL)
        PostRefreshAll(wParam, lParam);
    else
        PostUnique(message, wParam, lParam);
}

void TMainMessages::PostRefreshAll(qintptr refreshSet, qintptr flags)
{
    if (!fForm)
        return;
    if (fRefreshAllPending) {
        fRefreshAllSet |= refreshSet;
        // Example: pending flags 3 and new flags 0 give ((3|0)&2) | (3&0&1) = 2, so the search bit
        // stays but visible-only is dropped.
        fRefreshAllFlags = ((fRefreshAllFlags | flags) & 2) | (fRefreshAllFlags & flags & 1);
        return;
    }
    fRefreshAllPending = true;
    fRefreshAllSet = refreshSet;
    fRefreshAllFlags = flags & 3;
    // The event itself carries zero parameters; Dispatch replaces them with the merged set and
    // flags.
    PostDirect(WM_REFRESHALL);
}

void TMainMessages::PostStartMessages()
{
    PostUnique(WM_REFRESHMOVIE, 1);
    PostDirect(WM_REFRESHINFO);
    PostUnique(WM_REFRESHUPDATECOUNT);
}

void TMainMessages::PostClose()
{
    if (fForm)
        QMetaObject::invokeMethod(fForm, "close", Qt::QueuedConnection);
}

bool TMainMessages::Dispatch(QEvent *e)
{
    // Only custom event types can be message events, which avoids a dynamic_cast on every ordinary
    // Qt event.
    if (e->type() < QEvent::User || e->type() > QEvent::MaxUser)
        return false;
    auto *m = dynamic_cast<TMessageEvent *>(e);
    if (!m)
        return false;
    const int number = m->Message();
    const QString name = HandlerName(number);
    if (name.isEmpty()) {
        // Entering and leaving a menu loop come with every popup menu; the form needs neither.
        if (number != TQuilPopupList::WM_ENTERMENU && number != TQuilPopupList::WM_EXITMENU && Log)
            Log(QStringLiteral("Unhandled message: %1").arg(number));
        return false;
    }
    // A refresh request hands over what was merged while it waited; a later request queues anew.
    TMessageEvent merged(number, m->WParam, m->LParam);
    // A WM_REFRESHALL that arrives while nothing is pending keeps the parameters it was posted
    // with.
    if (number == WM_REFRESHALL && fRefreshAllPending) {
        merged.WParam = fRefreshAllSet;
        merged.LParam = fRefreshAllFlags;
        fRefreshAllPending = false;
        m = &merged;
    }
    const auto it = fHandlers.find(number);
    if (it == fHandlers.end()) {
        if (Unbound)
            Unbound(name);
        return true;
    }
    // Copied so that a handler that rebinds or unbinds its own message while running does not
    // destroy the function it is executing.
    const THandler handler = it->second;
    handler(*m);
    return true;
}
