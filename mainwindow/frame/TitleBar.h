#pragma once
// The form's own title bar: the system-menu button, the title, the minimize, maximize and close
// buttons and the debug read-out of moves, with the title's modes and its font fitting, and the
// form's own system menu with its timing rules.
//
// Owner: the window frame. GUI thread. The widgets are children of the form's central widget.
#include <functional>
#include <map>
#include <utility>

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include "QuilTimer.h"
#include "TitleMode.h"

class QAction;
class QMenu;
class QWidget;
class TMainActions;
class TQuilImageButton;

// The title label: a text too wide for it even at the smallest title size ends in an ellipsis
// (text() stays whole).
class TTitleLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *e) override;
};

class TTitleBar : public QObject {
    Q_OBJECT
public:
    // Builds the bar at the top of parent and moves lTitle into it.
    TTitleBar(QWidget *parent, QLabel *lTitle, TMainActions &actions);
    ~TTitleBar() override;

    QWidget *bpTitle = nullptr;
    QLabel *lTitle = nullptr;
    QLabel *lConfirmSize = nullptr;
    QWidget *pSizeBorderT = nullptr;
    TQuilImageButton *qibSysMenu = nullptr;
    TQuilImageButton *qibMinimize = nullptr;
    TQuilImageButton *qibMaximize = nullptr;
    TQuilImageButton *qibClose = nullptr;
    QMenu *pmSys = nullptr;

    // The largest font size of the title (0 until start-up has measured it).
    int defaultTitleFontSize = 0;

    // The title of the current page, for a reset without a text; the page's number (7: feature sets).
    std::function<QString()> PageTitle;
    std::function<int()> CurrentPage;
    // The information pane's toggle (aViewInfo's handler, run directly: not counted).
    std::function<void()> ToggleInfo;
    // The diagnostic log (debug level above 0): every title set is written as "Title: " + text.
    std::function<void(const QString &line)> Debug;

    // Whether a page still shows what its own title named (the main screen: an item); unset: yes.
    std::function<bool(int page)> OwnTitleHolds;

    // Sets the title text and its look; an empty text in tmDefault takes the title the current
    // page gave itself (resetPageTitle) while it holds, else the page's title from PageTitle:
    // what a search's summary stood in for comes back when the search ends.
    void resetTitleCaption(TTitleMode tm, const QString &overrideText);
    // The title of one page (0 the main screen, 5 the session preview, 6 the session log): shown
    // only while that page shows, so a page refreshed behind another leaves the shown page's
    // title; kept for the page either way.
    void resetPageTitle(int page, TTitleMode tm, const QString &text);
    TTitleMode TitleMode() const { return fMode; }
    // The largest size, not above startSize, at which the label's text fits its width; never
    // below kMinimumTitleFontSize (a narrow window, a large scale: the text is cut instead).
    static int FitTitleFont(QLabel *label, int startSize);
    static constexpr int kMinimumTitleFontSize = 10;
    // The title's font fitted again from defaultTitleFontSize (nothing until that is measured).
    void RefitTitle();
    // A click on the title that did not move the window: in tmHot it toggles the information pane.
    void lTitleClick();
    // Places the search box and the title in the bar.
    void bpTitleResize();

    // The system-menu button's command. sender: the action when run as a command.
    void aSysMenuExecute(QObject *sender);
    // The clock of the system menu's 300 ms rules (monotonic; tests set their own).
    TClock Clock = MonotonicMs;
    // Shows the menu at a screen point and returns once it has closed (tests replace it).
    std::function<void(QMenu *menu, const QPoint &at)> PopupMenu;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void PlaceButtons();

    TMainActions &fActions;
    TTitleMode fMode = tmDefault;
    // The titles the pages gave themselves, by page.
    std::map<int, std::pair<TTitleMode, QString>> fOwnTitles;
    QPointer<QWidget> fSearch;
    QPointer<QWidget> fControl;
    QPointer<QMenu> fMenuTimeStampMenu;
    qint64 fMenuTimeStamp = 0;
    qint64 fDoubleClickTimeStamp = 0;
    bool fHaveStamps = false;
};
