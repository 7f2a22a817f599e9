#pragma once
// The main window's tools for support and development: the debug level's menus, the debug text
// panel with its folded lines, the bitmap dump, the XML panel over the program's documents
// (DebugXML.h), the reports on memory, the current movie, the video libraries and the window, the
// file viewer, the live memory read-out refreshed when the program is idle, the movie debug panel
// and the test exception.
//
// Reports show through the program's message box with the whole report as its one argument, so
// that names and file names in them are plain text. Boxes, the file dialog and the main menu's
// items come through TSteps; an unset step takes the program's own.
//
// Owner: the main form. Debug(s) may be called on any thread (the log line is written there, the
// panel is touched on the GUI thread only); everything else runs on the GUI thread.
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;
class TDebugXML;
struct TMemoryFigures;
class TfPlendo;
class IUsageStatistics;

// One item of a menu whose visibility the debug level governs: its tag and its visibility.
struct TMenuItemRef {
    std::function<int()> Tag;
    std::function<bool()> IsVisible;
    std::function<void(bool)> SetVisible;
};

// The refs of a list of menu item objects (pointers to anything with Tag(), isVisible() and
// setVisible(bool)).
template <class Items>
std::vector<TMenuItemRef> MenuItemRefs(const Items &items)
{
    std::vector<TMenuItemRef> refs;
    for (auto *item : items)
        refs.push_back({[item] { return int(item->Tag()); }, [item] { return bool(item->isVisible()); },
                        [item](bool v) { item->setVisible(v); }});
    return refs;
}

// Text of the program's own as a message template: nothing in it forms a marker or an argument.
QString FixedMessageText(const QString &s);
// The panel's lines after adding s: the last line (count, TAB, text) gets its count raised when
// its text is s, else the line TAB + s is added.
void FoldDebugLine(QStringList &lines, const QString &s);
// "Bitmap is %dx%d; TransCol:%s; Alpha:%d(%d)" and one line per pixel row ("AARRGGBB" values
// joined by "."). The transparent colour is the bottom-left pixel's (a bitmap's automatic one).
QStringList BitmapDump(const QImage &bm);
// The caret position after Up or Down in a memo (see TDebugXML::mXMLKeyUp): the caret's line and
// column from selEnd, one line up or down (clamped), the column kept within the line of selEnd.
int MemoKeyCaret(const QString &text, int selEnd, bool down);

class TDiagnostics : public QObject {
public:
    struct TSteps {
        // The main menu's items (pmMain); unset: no menu to adjust.
        std::function<std::vector<TMenuItemRef>()> MenuItems;
        // A modal box (the message box's button set); outside text goes in through args.
        std::function<int(const QString &text, const QString &caption, int buttons, const QStringList &args)> Message;
        // The file for the viewer: the new-style dialog or the old-style one; empty when cancelled.
        std::function<QString(bool newStyle)> ChooseFile;
        // The usage counters for the viewer.
        std::function<std::unique_ptr<IUsageStatistics>()> Statistics;
    } Steps;

    explicit TDiagnostics(TfPlendo &form);
    ~TDiagnostics() override;

    // Binds the debug actions, the panels' buttons and the idle handler.
    void Bind();

    // ---- Debug level and lines ----
    void AdjustDebugMenus(int debugLevel);
    void Debug(const QString &s);
    void DebugLog(const QString &s);
    void Debug(const QImage &bm);
    void aDebugShowExecute();
    void aMovieDebugInfoExecute();

    // ---- Reports ----
    void aMemoryUsageExecute();
    void aMovieInfoExecute();
    void aSupportLibraryInfoExecute();
    void aWindowInfoExecute();
    // The reports as message templates: fixed text (FixedMessageText) with the outside text as
    // %1 .. %n, whose values go to args (the movie's name and file; the window's title).
    QStringList MemoryReport() const;
    QString MovieReport(QStringList *args) const;
    QString WindowReport() const;

    // ---- File viewer, exception, idle ----
    void aViewFileExecute();
    // Raises "Test exception" in an event handler of its own, for the application's handler.
    void aExceptionExecute();
    // The idle handler runs once each time the event queue has drained (FormShow installs it).
    void InstallIdle();
    void PlendoIdle(bool &done);
    void ShowLiveMemoryStatus(bool show);
    void iCacheMapClick();
    // How often the idle handler ran (for those who wait for it).
    int IdleCount() const { return fIdleCount; }

    // ---- Usage data ----
    void aViewUsageDataExecute();

    TDebugXML &XML() const { return *fXML; }

    QPlainTextEdit *mDebug = nullptr;
    QPushButton *bClearInfo = nullptr;
    QPlainTextEdit *mFile = nullptr;
    QWidget *pLiveMemoryStatus = nullptr;
    QLabel *blMemoryStatus = nullptr;
    QLabel *iCacheMap = nullptr;
    QWidget *pMovieDebug = nullptr;
    QLabel *lMovieDebug = nullptr;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    int Message(const QString &text, const QString &caption, const QStringList &args = {});
    void Report(const QString &caption, const QString &text, const QStringList &args = {});
    void FillClient(QWidget *w);
    void PlaceControlPanels();
    void DrawCacheMap(const TMemoryFigures &m);
    void ArmIdle();
    bool NewMessage(QObject *watched, QEvent *e) const;

    TfPlendo &fForm;
    std::unique_ptr<TDebugXML> fXML;
    QTimer *fIdleTimer = nullptr;
    bool fIdleDone = false;
    bool fIdleInstalled = false;
    int fIdleCount = 0;
};

// Makes the form's diagnostics area once the pages and information panes exist, binds its
// actions and the debug page's refresh.
void MakeDiagnostics(TfPlendo &form, std::unique_ptr<TDiagnostics> &diagnostics);
