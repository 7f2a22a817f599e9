#pragma once
// The main menu pmMain behind the menu button qibMenu, the menu button's and the system-menu
// button's mouse rules, the help commands (the help pane, the user guide in PDF form), the about
// box's extra texts and the click on a presentation row's name backdrop.
//
// pmMain's items are objects of their own (TMenuItem): the diagnostics hide debug items by tag
// through MainItems() while their actions stay usable.
//
// The popup list (menu open and close messages to the active form) is on from Start to Stop.
//
// Owner: the main form; the menus and the button are the form's children. GUI thread only.
#include <functional>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "QuilTimer.h"

class QMenu;
class QWidget;
class TAboutBoxDlg;
class TDeferredUpdates;
class TInfoPanes;
class TMainActions;
class TMainMessages;
class TMenuItem;
class TQuilImageButton;
class TWindowFrame;

// The names of pmMain's items in order; "-" is a separator. Each item is named "mMain" and the
// action's name without its leading "a" (aSessionNotes: "mMainEditNotes").
const QStringList &MainMenuLayout();
QString MainMenuItemName(const QString &actionName);
// The user guides among the file names ("Plendo*.pdf", case ignored), sorted: the last is opened.
QStringList UserGuides(const QStringList &fileNames);

class TMenus : public QObject {
    Q_OBJECT
public:
    struct TSteps {
        // Counts a click on a control (the usage counter).
        std::function<void(QObject *control)> TrackControlEvent;
        std::function<void(QWidget *control)> ClickToActivatePanel;
        // The program folder, expanded.
        std::function<QString()> ProgramFolder;
        std::function<void(const QString &line)> Log;
        // Whether a program opens ".pdf" files; the prompt for a missing one (true: go on).
        std::function<bool()> PdfReaderRegistered;
        std::function<bool(const QString &programName, const QString &noText, const QString &address)> PromptMissing;
        // Where a PDF reader can be downloaded (a setting; empty by default).
        std::function<QString()> PdfReaderAddress;
        // Opens a file with the desktop's program for it; false when that failed.
        std::function<bool(const QString &file)> OpenDocument;
        // Shows a message with an OK button.
        std::function<void(const QString &text, const QString &caption)> ShowMessage;
        // The translation of a text.
        std::function<QString(const QString &text)> Translate;
        // The "CONTENT-LEVEL" of the animation list (empty: none).
        std::function<QString()> ContentLevel;
        // The version report of the video libraries, one line each.
        std::function<QString()> VideoLibraryVersions;
    };
    TSteps Steps;

    TMenus(QWidget *form, TMainActions &actions, TWindowFrame &frame, TDeferredUpdates &updates, TInfoPanes &panes,
           TAboutBoxDlg *about);
    ~TMenus() override;

    QMenu *pmMain = nullptr;
    // The menu button: the form's "qibMenu" when there is one, else one made in the control bar.
    QPointer<TQuilImageButton> qibMenu;
    // pmMain's items (separators included), in order.
    const QList<TMenuItem *> &MainItems() const { return fMainItems; }
    TMenuItem *Item(const QString &name) const;

    // Shows a menu at a screen point and returns once it has closed (tests replace it).
    std::function<void(QMenu *menu, const QPoint &at)> PopupMenu;

    // Binds the actions aMenu, aViewHelp, aViewUserGuide, aMenuAbout, the messages 2300 and 2303,
    // the menu button and the system-menu button's right click.
    void Bind(TMainMessages &messages);
    // Finds or makes qibMenu (once the control bar exists).
    void MakeMenuButton();
    // The popup list's messages on (start-up) and off (close).
    void Start();
    void Stop();

    void aMenuExecute(QObject *Sender);
    void qibMenuClick();
    void WMMenuClosed();
    void WMMenuInit() {}
    void qibSysMenuMouseUp(Qt::MouseButton button);
    // Sender: the action, or the what's-new documents to show (pages not null).
    void aViewHelpExecute(QObject *Sender, const QStringList *pages = nullptr);
    void aViewUserGuideExecute();
    bool CheckPdfReader();
    void AcrobatLaunch(const QString &file, const QString &failText, const QString &failCaption);
    void aMenuAboutExecute();
    QStringList abMainGetTechInfo();
    void sNameBackMouseUp(QWidget *shape);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMain();
    // Esc pressed while both the help and the stop command have it.
    void EscapeAmbiguous();

    QWidget *fForm;
    TMainActions &fActions;
    TWindowFrame &fFrame;
    TDeferredUpdates &fUpdates;
    TInfoPanes &fPanes;
    TAboutBoxDlg *fAbout;
    QList<TMenuItem *> fMainItems;
    QStringList fTechInfo;
    // The time stamp of the last press an open menu took (0: none).
    quint64 fMenuClosingPress = 0;
    bool fStarted = false;
};
