/*
 * Wraps the statistics collector behind the form's IUsageCounter. Each collector helper first
 * narrows the counter to TQuilCollectStats and returns without effect (or -1 for the age) when
 * another counter stands in its place, while the tracking hooks use only the plain counter
 * interface. Two kinds of upload share one collector. The timer's upload clears the reply flag and
 * the completion callback. The user's Send asks for a reply and routes it through
 * ReceiveHTTPUpdateResponse into the options dialog's hidden response field, which is refreshed on
 * screen when that dialog is the active modal window.
 */
#include "UsageCollector.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "CollectStats.h"
#include "MainActions.h"
#include "OptionDlg.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "WinHelpers.h"

namespace {

const QString kHiddenResponse = QStringLiteral("HiddenResponse");

// Null both for a null counter and for a counter of another type, so one null check in each caller
// covers tests' recording counters.
TQuilCollectStats *Collector(IUsageCounter *counter)
{
    return dynamic_cast<TQuilCollectStats *>(counter);
}

// Sets the option without marking it for saving; an options dialog open on its page shows it.
void SetHiddenResponse(TQuilOptionsDlg &od, const QString &text)
{
    od.SetStringValue(kHiddenResponse, text);
    od.SetValueChanged(kHiddenResponse, false);
    // The reply comes after the button's own refresh of the page.
    if (auto *dialog = dynamic_cast<TOptionDlg *>(QApplication::activeModalWidget()))
        if (auto *label = dialog->findChild<QLabel *>(kHiddenResponse))
            dialog->RefreshPageValues(label->parentWidget());
}

} // namespace

std::unique_ptr<IUsageCounter> MakeUsageCollector()
{
    auto collector = std::make_unique<TQuilCollectStats>();
    // A fresh collector neither tracks nor asks for a reply until the settings switch counting on.
    collector->SetReplyWanted(false);
    collector->SetTracking(false);
    return collector;
}

void UsageCollectorParameters(IUsageCounter *counter, TRegConfig &rc)
{
    TQuilCollectStats *collector = Collector(counter);
    if (!collector)
        return;
    collector->SetParams(QStringLiteral("vr=") + ProgramVersionText(QStringLiteral("111")));
    collector->SetURL(rc.GetString(QStringLiteral("StatsURL")));
    collector->SetCheckValue(rc.GetString(QStringLiteral("StatsCheck")));
}

double UsageAge(IUsageCounter *counter)
{
    const TQuilCollectStats *collector = Collector(counter);
    return collector ? collector->currentAge() : -1.0;
}

void StartUsageUpload(IUsageCounter *counter)
{
    TQuilCollectStats *collector = Collector(counter);
    if (!collector)
        return;
    collector->SetReplyWanted(false);
    // The empty callback drops any completion left by SendUsageData, whose lambda holds a
    // reference to an options dialog that may be gone by the time a timer upload ends.
    collector->SetOnComplete({});
    collector->Update();
}

void StopUsageUpload(IUsageCounter *counter)
{
    if (TQuilCollectStats *collector = Collector(counter))
        collector->StopUpload();
}

void UsageCollectorDebug(IUsageCounter *counter, int debugMode)
{
    if (TQuilCollectStats *collector = Collector(counter))
        collector->SetDebugFlag(debugMode > 0);
}

void TrackMessageBox(IUsageCounter *counter, const QString &title)
{
    if (counter)
        counter->TrackString(QStringLiteral("MessageBox:") + title, false);
}

void TrackControlEvent(IUsageCounter *counter, QObject *sender)
{
    if (!counter || !sender || !sender->isWidgetType())
        return;
    // The check box test comes first; a QGroupBox whose "radioGroup" property is missing or false
    // falls through to the generic control count.
    if (qobject_cast<QCheckBox *>(sender))
        counter->TrackCheckBox(sender);
    else if (qobject_cast<QGroupBox *>(sender) && sender->property("radioGroup").toBool())
        counter->TrackRadioGroup(sender);
    else
        counter->TrackControl(sender, false);
}

QString ReplyLines(const QString &reply)
{
    QString lines;
    lines.reserve(reply.size() + 8);
    for (qsizetype i = 0; i < reply.size(); ++i) {
        // Example: "a\rb\r\nc\r" becomes "a\r\nb\r\nc\r\n"; the size check catches a CR at the
        // very end, where there is no next character to look at.
        lines += reply[i];
        // A CR already followed by LF stays one line break.
        if (reply[i] == u'\r' && (i + 1 >= reply.size() || reply[i + 1] != u'\n'))
            lines += u'\n';
    }
    return lines;
}

void ClearUsageData(IUsageCounter *counter, TQuilOptionsDlg &od)
{
    if (TQuilCollectStats *collector = Collector(counter))
        collector->purge(false);
    // The shown reply is emptied even without a collector, so the page never shows a reply beside
    // purged counts.
    SetHiddenResponse(od, QString());
}

void SendUsageData(IUsageCounter *counter, TQuilOptionsDlg &od)
{
    TQuilCollectStats *collector = Collector(counter);
    if (!collector)
        return;
    collector->SetReplyWanted(true);
    // od is held by reference until a later StartUsageUpload or SendUsageData replaces this
    // callback.
    collector->SetOnComplete([collector, &od] { ReceiveHTTPUpdateResponse(collector, od); });
    collector->Update();
}

void ReceiveHTTPUpdateResponse(IUsageCounter *counter, TQuilOptionsDlg &od)
{
    if (TQuilCollectStats *collector = Collector(counter))
        SetHiddenResponse(od, ReplyLines(collector->Reply()));
}

void BindUsageCommands(TfPlendo &form)
{
    TMainActions &a = form.Actions();
    // The lambdas capture the form by reference, so the bindings rely on the form outliving the
    // actions.
    a.Bind(QStringLiteral("aClearUsageData"), [&form](QObject *) { form.aClearUsageDataExecute(); });
    a.Bind(QStringLiteral("aSendUsageData"), [&form](QObject *) { form.aSendUsageDataExecute(); });
}
