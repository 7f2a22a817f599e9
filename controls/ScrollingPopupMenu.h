#pragma once
// A popup menu that can show its items in a borderless owner-drawn list form of limited height
// (scrolling beyond it), styled after two template labels; and the application-wide watcher that
// tells the active form when a popup menu opens and closes.
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;
class TScrollingPopupMenu;

enum TScrollingPopupMode { pmStandard, pmCustom };

// The size of a list form: how many of the measured rows are shown before it scrolls, and its
// width and height. Rows are counted while fewer than maxRows and while the running height plus
// the row stays within maxHeight; a row of height 0 counts as 1 pixel.
struct TScrollingPopupSize {
    int rows = 0;
    int width = 0;
    int height = 0;
    int rowHeight = 0;
    bool scrollBar = false;
};
TScrollingPopupSize MeasureScrollingPopup(const QList<QSize> &itemSizes, int maxRows, int maxHeight,
                                          int scrollBarWidth);
// The left edge of a list form of that width opened at x.
int ScrollingPopupLeft(int x, int width, Qt::Alignment alignment);

class TScrollingMenuItem : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
};

class TScrollingPopupListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TScrollingPopupListBox(QWidget *parent);

signals:
    // A row was chosen with the mouse or Enter; -1 when the list was left without a choice.
    void Chosen(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TScrollingPopupForm : public QWidget {
    Q_OBJECT
public:
    // The form frees itself when it closes; the templates style normal and highlighted rows.
    TScrollingPopupForm(TScrollingPopupMenu *menu, QLabel *labelTemplate, QLabel *selectedLabelTemplate,
                        Qt::Alignment alignment);
    ~TScrollingPopupForm() override;

    TScrollingPopupListBox *FListBox = nullptr;
    QPointer<QLabel> FLabelTemplate;
    QPointer<QLabel> FSelectedLabelTemplate;
    QPointer<QWidget> FScrollingPopupForm;
    QPointer<TScrollingPopupMenu> FScrollingPopupMenu;
    int FScrollingPopupCount = 5;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    TScrollingPopupSize Size() const { return fSize; }
    // The actions behind the rows, in row order.
    QList<QAction *> Items() const
    {
        QList<QAction *> r;
        for (const QPointer<QAction> &a : fItems)
            r.append(a.data());
        return r;
    }

    // Measures the items, sizes the form and shows it at (x, y) by its alignment.
    void Show(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void Choose(int row);
    friend class TScrollingRowDelegate;
    // Guarded: the menu and its actions may be freed while the list is still open.
    QList<QPointer<QAction>> fItems;
    TScrollingPopupSize fSize;
    bool fClosed = false;
};

class TScrollingPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TScrollingPopupMenu(QWidget *parent = nullptr);

    TScrollingPopupMode FScrollingPopupMode = pmStandard;
    int FScrollingPopupCount = 5;
    int FScrollingHeight = 32767;
    QPointer<QWidget> FScrollingPopupForm;

    // Opens the list form at (x, y) styled by the two labels; the form frees itself on closing.
    TScrollingPopupForm *PopupStyled(int x, int y, QLabel *label, QLabel *selectedLabel,
                                     Qt::Alignment alignment);
    // pmStandard: the menu itself; pmCustom: a list form in the menu's own font and colours.
    void PopupNormal(int x, int y);
    TScrollingPopupForm *ListForm() const { return fListForm; }

private:
    QPointer<TScrollingPopupForm> fListForm;
};

// Sends the window messages 2303 (a popup menu is about to open), 2300 (a menu closed), 2301 and
// 2302 (menu loop entered and left) synchronously to the active form as message events. Only popup
// menus (context menus and their submenus) are reported; a menu bar's menus are not.
class TQuilPopupList : public QObject {
    Q_OBJECT
public:
    static constexpr int WM_MENUCLOSED = 2300;
    static constexpr int WM_ENTERMENU = 2301;
    static constexpr int WM_EXITMENU = 2302;
    static constexpr int WM_MENUOPENING = 2303;

    // True installs the watcher for the whole application (once); false removes it.
    static void SetAdvancedPopupMenuFunctionality(bool on);
    static bool Installed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A menu hidden or freed: the last one to go ends the menu loop.
    void MenuClosed(QObject *menu);
};
