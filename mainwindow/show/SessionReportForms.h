#pragma once
// The session report window and the report configuration dialog as the main form opens them: the
// report command's form (the session record's ReportForm), the options' "Configure Session
// Reports..." command, and their passes in translation-generation mode.
#include <functional>

class QWidget;
class TfPlendo;
class TfSessionReport;
class TfSessionReportConfig;
class TXlate;
struct TSessionReportRequest;

// Binds the session record's report form; removes the e-mail attachments of earlier runs.
void BindSessionReport(TfPlendo &form);
// Opens the report window modally with the request, and reads the footers and the folder back.
void ShowSessionReport(TfPlendo &form, TSessionReportRequest &request);
// Opens the report configuration on the user's SESSIONCONFIG.
void ShowSessionReportConfig(TfPlendo &form, QWidget *parent);

// Translation generation: makes the form, translates it with its run-time texts and frees it.
void TranslateSessionReport(TXlate &xlate);
void TranslateSessionReportConfig(TXlate &xlate);

// How the dialogs are shown (modally, by default); tests replace them.
struct TSessionReportShowers {
    std::function<void(TfSessionReport &)> Report;
    std::function<void(TfSessionReportConfig &)> Config;
};
TSessionReportShowers &SessionReportShowers();
