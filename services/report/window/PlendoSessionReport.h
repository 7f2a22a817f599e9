#pragma once
// The session report window: shows the session's title and date, keeps the contact footers, and
// previews, prints, saves (PDF or HTML) or e-mails the report built from the session range.
//
// Owner: the opener (the session record's report command), for one report: it sets the fields,
// shows the window modally and reads the footers and the folder back. GUI thread. The window
// reaches the rest of the program only through its fields and Host.
#include <functional>
#include <memory>

#include <QDialog>
#include <QPoint>

#include "ReportUsage.h"
#include "RichEditBox.h"
#include "SessionReportData.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TReport;
class TXlate;
class TXMLDataset;
class TfSessionReportConfig;
class TReportPreview;

extern const char kPrivacyWarningText[];

class TfSessionReport : public QDialog {
    Q_OBJECT
public:
    struct THost {
        // The main window's warning that can be hidden for good; returns the modal result (2 = cancel).
        std::function<int(const QString &option, const QString &title, const QString &text)> HideableWarning;
        // The program's message box (one OK button). An e-mail hand-over's result comes through a
        // copy of it, also after the window closed: it must not depend on the window.
        std::function<void(const QString &text, const QString &caption)> Message;
        // The save dialog: the file chosen, "" when cancelled.
        std::function<QString(const QString &folder, const QString &name)> ChooseSaveFile;
        // Shows the preview (by default modally); tests and screenshots replace it.
        std::function<void(TReportPreview &)> ShowPreview;
        // Shows the configuration dialog modally; tests replace it.
        std::function<void(TfSessionReportConfig &)> ShowConfig;
        // The layered content files: the names a mask matches, a file's bytes, and a file open for
        // reading (nullptr when not found), which the report's pictures are measured and decoded
        // from without reading them whole.
        std::function<QStringList(const QString &mask)> ListContentFiles;
        std::function<bool(const QString &file, QByteArray &bytes)> ReadContentFile;
        std::function<std::unique_ptr<QIODevice>(const QString &file)> OpenContentFile;
    };

    explicit TfSessionReport(QWidget *parent = nullptr);
    ~TfSessionReport() override;

    THost Host;
    // Given by the opener.
    TXMLElement *SessionXML = nullptr;
    TXMLElement *SessionConfigXML = nullptr;
    TXMLValueLookup LookupFunction;
    TXMLImageLookup LookupImage;
    TXMLValueLookup LookupNotes;
    QString dateFormat, timeFormat;
    QString baseDir;
    TXlate *Xlator = nullptr;
    TReportUsage bcs;
    // Read back by the opener.
    QString contactPDFString;
    QString contactEmailString;
    bool sameContact = false;
    QString saveDir;

    bool GenerateReport(const QString &filename, bool preview);
    // Why the last GenerateReport failed ("" after one that succeeded).
    QString LastError() const { return fLastError; }
    QString PlendoReportFilename() const;
    void ProcessStrings(const std::function<QString(const QString &)> &sp);
    // The report's design and data as they are now (tests).
    TReport &Report() { return *fReport; }
    QString TitleString() const { return titleString; }
    QString TimeString() const { return timeString; }
    const TSessionReportTrees &Trees() const { return fTrees; }

    QLabel *lxTitle = nullptr, *lTitle = nullptr, *lTimeStamp = nullptr, *lEmailAddressFlag = nullptr,
           *lReportFormat = nullptr;
    TRichEditBox *reContactPrint = nullptr, *reContactEmail = nullptr;
    QCheckBox *cbSameFooter = nullptr;
    QLineEdit *eEmailAddress = nullptr;
    QComboBox *cbReportFormat = nullptr;
    QPushButton *bPreview = nullptr, *bSave = nullptr, *bEmail = nullptr, *BitBtn1 = nullptr, *bClose = nullptr;
    QAction *aPreview = nullptr, *aSave = nullptr, *aSendEmail = nullptr, *aConfigureReport = nullptr,
            *aClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *MakeAction(const char *name, const QString &caption, const QString &hint, void (TfSessionReport::*run)());
    void FormShow();
    void RefreshSessionDate();
    void ChooseTemplate(int index);
    void ClearReportData();
    void BuildReportData();
    QString Xl(const QString &text) const;
    void PreviewExecute();
    void SaveExecute();
    void SendEmailExecute();
    void ConfigureExecute();
    void SameFooterClicked();

    std::unique_ptr<TReport> fReport;
    std::unique_ptr<TXMLDataset> dsXMLHeading, dsXMLRows;
    TSessionReportTrees fTrees;
    TSessionMarkers fMarkers;
    QString titleString, timeString;
    QString fLastError;
    bool quiesceChange = true;
    bool fShown = false;
    QPoint currentDragPos;
    QWidget *currentDragControl = nullptr;
};
