#pragma once
// The what's-new documents: HTML pages in the layered content files, found by a pattern, each
// dated by its last-write time; which of them to show at start-up and on demand, the list
// pmWhatsNew of them, and the confirmation stored as "LastWhatsNew".
//
// A document's date value is the upper 32 bits of the date-time double (days since 30 December
// 1899, local time) of its last-write time: the lower half is dropped, so values step by 1/32 day
// (45 minutes) in this era. A value turns back into a date-time as the upper half of a double
// whose lower half is 0.
//
// Owner: the main form (the menu and the viewer are its children). GUI thread only.
#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "GenericFileSystem.h"
#include "QuilTimer.h"

class QAction;
class QMenu;
class QPushButton;
class QWidget;
class TMainActions;
class TMenuItem;
class TRegConfig;
class TfWhatsNew;

int DateValueOf(TDateTime moment);
TDateTime DateTimeOfValue(int value);
// A DOS date and time (local) as a date-time; 0 for 0.
TDateTime DosDateTimeToDateTime(int dos);
// "yyyy-mm-dd hh:nn" of a date value, and back (false for text that is no such date).
QString FormatWhatsNewDate(int value);
bool ParseWhatsNewDate(const QString &text, TDateTime &moment);

// The names and DOS date-times of the layered content files matching an expanded pattern.
QList<std::pair<QString, int>> FindLayeredFiles(const QString &pattern);

struct TWhatsNewEntry {
    QString path;
    int date = 0;
};

class TWhatsNew : public QObject {
    Q_OBJECT
public:
    struct TSteps {
        std::function<QString(const QString &name)> Option;
        std::function<bool(const QString &name)> OptionTruth;
        std::function<QString(const QString &path)> ExpandPath;
        // The documents matching an expanded pattern: name and DOS date-time (the layered files).
        std::function<QList<std::pair<QString, int>>(const QString &pattern)> Find;
        // Shows the documents in the help pane (the first one), dated value.
        std::function<void(const QStringList &pages, int date)> ShowInHelp;
        // For the viewer: the pages it may load, the desktop's browser.
        std::function<bool(const QString &url)> MayLoad;
        std::function<void(const QString &url)> OpenExternal;
        std::function<void(const QString &line)> Log;
        // Closes the information pane (after the pane's confirm button).
        std::function<void()> CloseInfo;
    };
    TSteps Steps;

    TWhatsNew(QWidget *form, TMainActions &actions, TRegConfig *rc);
    ~TWhatsNew() override;

    QMenu *pmWhatsNew = nullptr;
    QPointer<TfWhatsNew> formWhatsNew;
    // The documents of the last search, newest first.
    const QList<TWhatsNewEntry> &Entries() const { return fEntries; }
    QList<TMenuItem *> Items() const;

    // Shows a menu at a screen point and returns once it has closed (tests replace it).
    std::function<void(QMenu *menu, const QPoint &at)> PopupMenu;
    TClock Clock = MonotonicMs;

    // Binds aWhatsNew and the pane's buttons.
    void Bind(QPushButton *bWhatsNewMore, QPushButton *bConfirmWhatsNew);

    // sender: null at start-up, a pmWhatsNew item or an action on demand.
    void CheckWhatsNew(QObject *sender);
    bool WhatsNewConfirmed(int date);
    void ConfirmWhatsNew(int dateAsInteger);
    // The viewer closed without a confirmation: the newest of the documents it showed counts as
    // confirmed, unless a later one already is.
    void WhatsNewSeen(const QList<int> &dates);
    void ResetWhatsNew();
    void WhatsNewDestroyed();
    void aWhatsNewExecute(QObject *sender) { CheckWhatsNew(sender); }
    void bWhatsNewMoreClick();
    // True when the press is to be swallowed (it closed the menu a moment ago).
    bool bWhatsNewMoreMouseDown();
    void bConfirmWhatsNewClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<TWhatsNewEntry> Search();
    void OpenViewer(int index);

    QWidget *fForm;
    TMainActions &fActions;
    TRegConfig *fRc;
    QList<TWhatsNewEntry> fEntries;
    QPointer<QPushButton> fMore;
    QPointer<QPushButton> fConfirm;
    qint64 fMoreClosedAt = 0;
    bool fMoreClosed = false;
};
