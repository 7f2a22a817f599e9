#pragma once
// The main window's usage collector, its counting hooks and its usage-data commands. They reach
// the collector through the form's counter and do nothing more than the plain counting calls when
// a test has put another counter in its place.
#include <memory>

#include <QString>

#include "UsageCounting.h"

class QObject;
class TfPlendo;
class TQuilOptionsDlg;
class TRegConfig;

// The collector as the form starts with it: not counting until the option "TrackUsage" says so.
std::unique_ptr<IUsageCounter> MakeUsageCollector();
// The upload's query: "vr=" + the program's version in three parts (a "--version" override counts);
// the service's address and shared check value from the settings ("StatsURL", "StatsCheck").
void UsageCollectorParameters(IUsageCounter *counter, TRegConfig &rc);
// Ends a running upload, with the counts back unless the service took them (before they are saved).
void StopUsageUpload(IUsageCounter *counter);
// Days since the counting period began (the last accepted upload); -1 without a collector.
double UsageAge(IUsageCounter *counter);
// The update timer's weekly upload: no reply is wanted and nothing runs when it ends.
void StartUsageUpload(IUsageCounter *counter);
// The upload asks the service for its debug reply while the program runs with a debug level.
void UsageCollectorDebug(IUsageCounter *counter, int debugMode);

// A shown message box counts under its title only: bodies carry file and session names.
void TrackMessageBox(IUsageCounter *counter, const QString &title);
// A check box, a radio group (a QGroupBox with the "radioGroup" property) or any other control;
// no sender or a non-control counts nothing.
void TrackControlEvent(IUsageCounter *counter, QObject *sender);

// The reply of the statistics service as the options page shows it: a lone CR becomes CR LF.
QString ReplyLines(const QString &reply);
// Empties all counters and the stored reply (marked unchanged: nothing to save).
void ClearUsageData(IUsageCounter *counter, TQuilOptionsDlg &od);
// Starts an upload whose reply goes to the option "HiddenResponse".
void SendUsageData(IUsageCounter *counter, TQuilOptionsDlg &od);
void ReceiveHTTPUpdateResponse(IUsageCounter *counter, TQuilOptionsDlg &od);

// Binds the usage-data commands to the form's handlers.
void BindUsageCommands(TfPlendo &form);
