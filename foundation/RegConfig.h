#pragma once
// The program's settings: named, typed values under one key of the settings store (RegStore.h),
// with code defaults, the places of windows and a one-time copy of the previous major versions'
// settings into the new version's key.
//
// Hives: the current user's is $XDG_CONFIG_HOME/<Company>/<Product>.reg; the machine's, read
// only, is the same name below the first folder of $XDG_CONFIG_DIRS (/etc/xdg by default). The
// company and product come from the program's version data.
#include <memory>

#include <QList>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QVariant>

#include "RegStore.h"

enum TKeyLocation { rkLocalMachine, rkCurrentUser, rkCurrentUserOrLocalMachine };
enum TWriteLocation { wlReadOnly, wlLocalMachine, wlCurrentUser, wlVirtualLocalMachine };

// A monitor as window placement sees it.
struct TMonitorInfo {
    QRect Bounds;
    QRect WorkArea;
};
// The attached screens (geometry and available geometry); empty without a GUI application.
QList<TMonitorInfo> SystemMonitors();

// Pure placement rules, exposed for the widget helpers and for tests.
// The monitor nearest a point (the one holding it, else the closest); -1 for none.
int MonitorNearestPoint(const QList<TMonitorInfo> &monitors, const QPoint &p);
// True when the top-left third of r, or its top-right third, lies inside some work area.
bool PlaceIsOnScreen(const QRect &r, const QList<TMonitorInfo> &monitors);
// r unchanged when on screen; otherwise cut to the first monitor's work area and centred in it.
QRect BringPlaceOnScreen(const QRect &r, const QList<TMonitorInfo> &monitors);

class TRegConfig : public QObject {
    Q_OBJECT
public:
    // With an owner, the key base is computed at once (as the owner's stored settings would be
    // applied later, Loaded computes it again).
    explicit TRegConfig(QObject *owner = nullptr);
    ~TRegConfig() override;
    // Call after setting PreviousVersions and the omit list: computes the key base again, so the
    // version key and the migration take effect.
    void Loaded();

    QString KeyBase() const { return fKeyBase; }
    void SetKeyBase(const QString &keyBase);
    TKeyLocation KeyLocation() const { return fKeyLocation; }
    void SetKeyLocation(TKeyLocation location);
    // Code defaults as name=value entries.
    QStringList &Defaults() { return fDefaults; }
    bool AutoReset() const { return fAutoReset; }
    void SetAutoReset(bool v) { fAutoReset = v; }
    bool PreviousVersions() const { return fPreviousVersion; }
    void SetPreviousVersions(bool v) { fPreviousVersion = v; }
    QStringList &OmitPreviousList() { return fOmitPreviousList; }
    // The major version of the version key; 0 (the default) means the program's own.
    void SetMajorVersion(int major) { fMajorVersion = major; }
    int MajorVersion() const;
    // Where writes go: wlReadOnly when the primary key cannot be written.
    TWriteLocation WriteLocation();
    // Settings whose write the file system refused stay in effect and wait (TRegHive::Change): a
    // close sets them aside for the next start, which takes them in (TRegHive::SetAsidePending,
    // TakeInSetAside). Both work on the primary hive.
    QString SetAsidePending(bool &untilLogout, QString &error);
    QString TakeInSetAside();
    // The hive files in use (computed with the key base).
    QString UserHiveFile() const;
    QString MachineHiveFile() const;

    // Values. Names ignore case. Reads look in the primary key, then (rkCurrentUserOrLocalMachine)
    // the machine's key, then Defaults; writes go to the primary key only.
    QVariant GetSetting(const QString &attribName);
    // An invalid or null value deletes; int, uint, short and ushort are stored as dword, bool as
    // one byte of binary, anything else as its text.
    void SetSetting(const QString &attribName, const QVariant &value);
    bool GetTruth(const QString &attribName);
    void SetTruth(const QString &attribName, bool value);
    QString GetString(const QString &attribName);
    void SetString(const QString &attribName, const QString &value);
    int GetInteger(const QString &attribName);
    void SetInteger(const QString &attribName, int value);
    QVariant GetVariant(const QString &attribName) { return GetSetting(attribName); }
    QString GetDefault(const QString &attribName) const;
    void SetDefault(const QString &attribName, const QVariant &value);
    // True when the value is stored in the primary or the fallback key.
    bool ValueExists(const QString &attribName);

    QStringList ValueNames();
    void SubKeyNames(QStringList &sl);
    bool DeleteValue(const QString &s);
    // "" deletes the configuration key itself with everything below it.
    bool DeleteKey(const QString &s);
    bool RenameKey(const QString &oldS, const QString &newS);
    // Changes the current key: "." stays, ".." goes up, "\..." is absolute, else relative.
    bool RegCD(const QString &s, bool canCreate);
    QString CurrentPath();

    // Computes the key base from the version data, migrating earlier versions' settings when the
    // version key is new.
    void SetDefaultKeyBase();

    // Window places: the values <name>.X, .Y, .CX, .CY and .Maximized.
    void SetMonitors(const QList<TMonitorInfo> &monitors);
    QList<TMonitorInfo> Monitors() const;
    // A form stores Maximized, and its bounds only when not maximized; a control its bounds.
    void SaveLocation(const QString &name, const QRect &bounds, bool isForm, bool maximized);
    bool HasLocation(const QString &name);
    // The stored rectangle (missing or 0 parts from defaults), moved to the monitor where the
    // nearest owner up the chain with a stored place was saved.
    QRect GetLocation(const QString &name, const QRect &defaults);
    struct TPlace {
        QRect Bounds;
        bool Maximize = false;
    };
    // The place to give a control now at current: withSize takes the stored size (and allows
    // maximizing a form saved maximized); the result is brought on screen.
    TPlace RestoreLocation(const QString &name, const QRect &current, bool isForm, bool allowMaximize, bool withSize);

private:
    struct Access;
    void CheckRegistry();
    void CloseRegistry();
    const TRegValue *FindValue(const QString &name);
    // keep: a value the file system refuses stays in effect and waits (TRegHive::Change).
    bool ChangePrimary(const std::function<bool(TRegKeyNode &key)> &change, bool create = true, bool keep = false);
    QStringList ResolvePath(const QString &s) const;
    void ComputeHiveFiles();
    void Migrate(const QStringList &base, int major);
    QRect StoredRect(const QString &name, const QRect &defaults);

    TKeyLocation fKeyLocation = rkCurrentUserOrLocalMachine;
    QString fKeyBase;
    QStringList fDefaults;
    bool fAutoReset = false;
    bool fPreviousVersion = false;
    QStringList fOmitPreviousList;
    int fMajorVersion = 0;
    QString fUserFile;
    QString fMachineFile;
    bool fMonitorsSet = false;
    QList<TMonitorInfo> fMonitors;
    std::unique_ptr<Access> aRegistry; // primary
    std::unique_ptr<Access> bRegistry; // fallback (machine hive)
};
