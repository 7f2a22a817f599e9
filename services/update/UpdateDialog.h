#pragma once
// The update dialog TfUpdate: the user checks for, downloads and installs updates; at a first start
// without content the initial content set arrives through it (mode "I").
//
// Owner: the main window makes it, sets uc, Xlator, fAllowRestart and mode, runs ShowModal and frees
// it before it frees the engine. GUI thread only; the engine's notifications arrive on the GUI
// thread. The dialog reads the engine's list under its list lock and the download's progress
// through the engine (which guards it); it never touches the worker's download stream.
//
// The texts of the grid are built by BuildUpdateRows, a pure function over the list, so that the
// rules are tested without the widget.
#include <array>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "FramelessDialog.h"
#include "Update.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class TQuilPanel;
class TXlate;

// A byte count as the dialog shows it: the digits below 10,000; "K" with 5 or 6 digits; hundredths
// of MiB ("M") with 7 to 9 digits, of GiB ("G") from 10 digits, the separator before the last two.
QString UpdateSizeText(qint64 bytes, const QString &decimalSeparator);
QString UpdateSizeText(qint64 bytes); // with the locale's decimal separator
// Tenths of a percent ("52.3%"), "100%" when done equals total, empty for a total of 0.
QString UpdatePercentText(qint64 done, qint64 total);

// What a running download shows, as read from the engine.
struct TUpdateGridProgress {
    QString file;          // the current file's name
    qint64 fileSize = 0;   // its size
    qint64 fileDone = 0;   // its bytes so far
    int fileIndex = 0;     // 1-based, of fileCount
    int fileCount = 0;
    qint64 specSize = 0;   // the update list's total
    qint64 specDone = 0;   // bytes of its finished files
    bool streamOpen = false;
};

struct TUpdateGridInput {
    QString mode = QStringLiteral("U");
    QString baseVersion;
    bool showAll = false;
    QString programVersion; // four parts
    TThreadTask task = ttNoTask;
    TUpdateGridProgress progress;
    // Translation of a text (none: as written) and a name shortened to a pixel width.
    std::function<QString(const QString &)> tr;
    std::function<QString(const QString &, int)> shorten;
    QString dateFormat; // in the documents' notation; empty: the short date format
};

using TUpdateRow = std::array<QString, 4>;
// The grid's rows below the header: the installed-version row, the lines of mode "I", group
// headings and one row per shown specification (two while one downloads). Call under the list lock.
std::vector<TUpdateRow> BuildUpdateRows(const std::vector<TUpdateEntry> &list, const TUpdateGridInput &in);

// The status line's text for the engine's running task.
QString UpdateTaskStatusText(TThreadTask task);
// The task's name in the log ("Task changed: ").
QString UpdateTaskName(TThreadTask task);

// Which commands show and may run.
struct TUpdateCommands {
    bool stopVisible = false;
    bool downloadVisible = true;
    bool checkEnabled = false;
    bool downloadEnabled = false;
    bool installEnabled = false;
    bool noteVisible = false;
    // The stop button's text: "Stop download", or "Stop check" while a check runs.
    QString stopText;
};
TUpdateCommands UpdateCommandRules(TThreadTask task, int total, int downloaded, int installed);

class TfUpdate : public TFramelessDialog {
    Q_OBJECT
public:
    enum TResult { urNone, urClose, urAbort, urCancel };

    explicit TfUpdate(QWidget *owner = nullptr);
    ~TfUpdate() override;

    // ---- Parts ----
    TQuilPanel *bpUpdatePanel = nullptr;
    QLabel *lTitle = nullptr;
    QTableWidget *sgUpdates = nullptr;
    QLabel *lUpdateStatus = nullptr;
    QLabel *lErrorStatus = nullptr;
    QCheckBox *cbShowAll = nullptr;
    QLabel *lShowAll = nullptr;
    QLabel *lInstallUpdates = nullptr;
    QPushButton *bbCheckUpdates = nullptr;
    QPushButton *bbDownloadUpdates = nullptr;
    QPushButton *bbStopDownload = nullptr;
    QPushButton *bbInstallUpdates = nullptr;
    QPushButton *bbClose = nullptr;
    QTimer *tUpdateStatus = nullptr;

    // ---- Set by the owner before ShowModal ----
    TUpdate *uc = nullptr;
    TXlate *Xlator = nullptr;
    bool fAllowRestart = false;
    QString mode = QStringLiteral("U");
    // Shows a message box (caption, text); the default is the program's message box.
    std::function<void(const QString &caption, const QString &text)> ShowMessage;
    // The key of the machine settings that holds "InstalledVersion".
    static const QString kInstalledVersionKey;

    // Shows the dialog modally until it ends with a result.
    TResult ShowModal();
    TResult ModalResult() const { return TResult(TFramelessDialog::ModalResult()); }
    static QString ResultText(TResult result);
    void ProcessStrings(const std::function<QString(const QString &)> &sp);

    void FormShow();
    void FillGrid();
    void updateStatus();
    void AddToUpdateStatusList(const QString &s);
    QStringList PendingStatus() const { return updateStatusList; }
    QString baseVersion() const { return fBaseVersion; }

    // The engine goes before the dialog (its owner closes): no more listening or reading it.
    void Detach();

    // ---- Commands ----
    void aCheckUpdatesExecute();
    void aDownloadUpdatesExecute();
    void aStopDownloadExecute();
    void aInstallUpdatesExecute();
    void aCloseExecute();

    // The Description column takes what the others leave (the panel's resize runs it too).
    void SizeColumns();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Listener(TUpdateNotify notification);
    void Done(TResult result);
    QString Tr(const QString &s) const;
    void ShowBox(const QString &caption, const QString &text);
    TUpdateGridProgress ReadProgress() const;
    void ApplyMinimumSize();
    // The grid after a notification: at once for a few rows or a quick fill (every step of a
    // download shows); a long grid (thousands of lists) is filled at most so often that the GUI
    // thread stays mostly free, as the worker waits for each notification to be heard. Once per
    // notification.
    void FillSoon();

    QStringList updateStatusList;
    QString fBaseVersion;
    QString fDesignedTitle;
    bool fListening = false;
    std::vector<int> fColumnText; // widest text per column at the last fill
    // Each cell's text width, measured when the cell is made or its text changes (-1: not yet),
    // in the font they were measured in.
    std::vector<std::array<int, 4>> fCellWidth;
    QFont fMeasuredFont;
    QHash<QString, int> fTextWidth; // widths of texts measured, in that font

    QTimer *fFillTimer = nullptr;
    QElapsedTimer fSinceFill;
    qint64 fLastFillMs = 0;
    bool fInListener = false;
    bool fFilledInListener = false;
};
