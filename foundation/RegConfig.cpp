/*
 * Keeps program settings in registry-like hive files and restores window places from them. The key
 * base comes from the version data's company and product, optionally with a per-major-version
 * subkey that Migrate fills from earlier versions. The hive files lie in the user's and the
 * system's XDG configuration folders. CheckRegistry opens them lazily: aRegistry is the selected
 * key that every write goes through, and bRegistry is the machine hive, read as a fallback when
 * the location is rkCurrentUserOrLocalMachine. Reads look in the primary key, then the fallback,
 * then the in-memory defaults list, and CloseRegistry drops both hives so the next access rereads
 * the files and starts again at the key base.
 */
#include "RegConfig.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>

#include "GeneralLog.h"
#include "Params.h"
#include "WinHelpers.h"

// The open state of one hive: its file, the key path currently selected (RegCD changes it) and
// whether writes may go to it.
struct TRegConfig::Access {
    std::unique_ptr<TRegHive> Hive;
    QStringList Path;
    bool Writable = false;

    // The key is looked up anew on each call, so it reflects the last Reload or Change; it is null
    // when the path does not exist.
    const TRegKeyNode *Key() const { return Hive->Root().Find(Path); }
};

namespace {

// Each unreadable hive is reported once per run, not on every access.
void logOnce(const QString &fileName, const QString &what)
{
    // The set is keyed by file name only, so a second, different message for the same file is also
    // suppressed.
    static QSet<QString> reported;
    if (reported.contains(fileName))
        return;
    reported.insert(fileName);
    WriteLog(QStringLiteral("RegConfig: ") + what + QStringLiteral(": ") + fileName);
}

bool toVariant(const TRegValue &v, QVariant &out)
{
    // Any other type, and binary data not exactly one byte long, gives false, which FindValue
    // treats as no value.
    switch (v.Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString:
        out = v.Text;
        return true;
    case TRegDataType::rdInteger:
        // The stored 32-bit number is read as signed: 0xFFFFFFFF gives -1.
        out = int(qint32(v.Number));
        return true;
    case TRegDataType::rdBinary:
        if (v.Data.size() != 1)
            return false;
        out = v.Data[0] != 0;
        return true;
    }
    return false;
}

bool isIntegerType(const QVariant &v)
{
    // Only types of 32 bits or fewer count; SetSetting stores a 64-bit integer as text.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QString variantText(const QVariant &v)
{
    // Bools become "True" or "False", both texts GetTruth reads back correctly.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

QString versionKeyName(int major)
{
    return QStringLiteral("V") + QString::number(major);
}

void copyKey(const TRegKeyNode &from, TRegKeyNode &to, const QStringList &omit)
{
    // Names in omit are left out at every level of the subtree, compared the way SameRegName
    // compares names.
    for (const auto &[name, value] : from.Values)
        if (std::none_of(omit.begin(), omit.end(), [&](const QString &o) { return SameRegName(o, name); }))
            to.SetValue(name, value);
    for (const auto &child : from.Keys)
        copyKey(*child, *to.AddChild(child->Name), omit);
}

qint64 distance2(const QRect &r, const QPoint &p)
{
    // Squared distance from p to the nearest point of r, 0 inside it; right() and bottom() are the
    // last pixels inside. Rect (0,0,100,100) and point (150,50) give dx 51, dy 0 and 2601. The
    // 64-bit arithmetic keeps the squares from overflowing.
    const qint64 dx = std::max<qint64>({0, qint64(r.left()) - p.x(), qint64(p.x()) - r.right()});
    const qint64 dy = std::max<qint64>({0, qint64(r.top()) - p.y(), qint64(p.y()) - r.bottom()});
    return dx * dx + dy * dy;
}

bool boxInside(const QRect &area, int x, int y, int w, int h)
{
    // A zero or negative size is treated as one pixel, so the box always tests at least its corner
    // point.
    w = std::max(1, w);
    h = std::max(1, h);
    return area.contains(QPoint(x, y)) && area.contains(QPoint(x + w - 1, y + h - 1));
}

} // namespace

// ---- Placement rules ------------------------------------------------------------------------

QList<TMonitorInfo> SystemMonitors()
{
    QList<TMonitorInfo> list;
    // Without a QGuiApplication no screens are queried and the list stays empty.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return list;
    for (const QScreen *s : QGuiApplication::screens())
        list.append({s->geometry(), s->availableGeometry()});
    return list;
}

int MonitorNearestPoint(const QList<TMonitorInfo> &monitors, const QPoint &p)
{
    int best = -1;
    qint64 bestDist = -1;
    for (int i = 0; i < monitors.size(); ++i) {
        const qint64 d = distance2(monitors[i].Bounds, p);
        // The strict comparison keeps the first monitor on ties; an empty list gives -1.
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// The extent places are held to when no screen is known (a program without a GUI).
constexpr int kNoScreenExtent = 1 << 24;

bool PlaceIsOnScreen(const QRect &r, const QList<TMonitorInfo> &monitors)
{
    // A place is on screen when a box a third of its width and height, at its top-left or
    // top-right corner, lies wholly in one work area. For 300x90 at (10,10) the boxes run from
    // (10,10) to (109,39) and from (210,10) to (309,39). An empty monitor list gives false.
    const int w3 = r.width() / 3;
    const int h3 = r.height() / 3;
    for (const TMonitorInfo &m : monitors) {
        if (boxInside(m.WorkArea, r.left(), r.top(), w3, h3)
            || boxInside(m.WorkArea, r.left() + r.width() - std::max(1, w3), r.top(), w3, h3))
            return true;
    }
    return false;
}

QRect BringPlaceOnScreen(const QRect &r, const QList<TMonitorInfo> &monitors)
{
    if (monitors.isEmpty() || PlaceIsOnScreen(r, monitors))
        return r;
    // A lost place is centred in the first monitor's work area and shrunk to fit it; its old
    // position is not kept.
    const QRect wa = monitors.first().WorkArea;
    const int w = std::min(r.width(), wa.width());
    const int h = std::min(r.height(), wa.height());
    return QRect(wa.left() + (wa.width() - w) / 2, wa.top() + (wa.height() - h) / 2, w, h);
}

// ---- TRegConfig -----------------------------------------------------------------------------

TRegConfig::TRegConfig(QObject *owner) : QObject(owner)
{
    // Without an owner the key base is set later, by Loaded or by the first CheckRegistry.
    if (owner)
        SetDefaultKeyBase();
}

TRegConfig::~TRegConfig() = default;

void TRegConfig::Loaded()
{
    SetDefaultKeyBase();
}

void TRegConfig::SetKeyBase(const QString &keyBase)
{
    fKeyBase = keyBase;
    // Dropping the open hives makes the next access use the new base.
    CloseRegistry();
}

void TRegConfig::SetKeyLocation(TKeyLocation location)
{
    // Setting the same location keeps the open hives and the selected key.
    if (location == fKeyLocation)
        return;
    fKeyLocation = location;
    CloseRegistry();
}

int TRegConfig::MajorVersion() const
{
    // An explicit fMajorVersion wins; otherwise the number is read from the program's version
    // text.
    return fMajorVersion > 0 ? fMajorVersion : ProgramVersionText(QStringLiteral("1"), true).toInt();
}

QString TRegConfig::UserHiveFile() const
{
    return fUserFile;
}

QString TRegConfig::MachineHiveFile() const
{
    return fMachineFile;
}

// The company and product names of the version data; the product falls back to the application's
// or the program file's name.
static void CompanyAndProduct(QString &company, QString &product)
{
    company = GetVersionInfoString(QStringLiteral("CompanyName"));
    product = GetVersionInfoString(QStringLiteral("ProductName"));
    if (product.isEmpty())
        product = QCoreApplication::applicationName();
    if (product.isEmpty())
        product = QFileInfo(ParamStr(0).isEmpty() ? ProgramFile() : ParamStr(0)).completeBaseName();
}

void TRegConfig::ComputeHiveFiles()
{
    QString company, product;
    CompanyAndProduct(company, product);
    // With the company "Co" and the product "App", both passed through SafeFileName, the relative
    // file is "Co/App.reg", or "App.reg" without a company.
    const QString relative = (company.isEmpty() ? QString() : SafeFileName(company) + u'/') + SafeFileName(product)
                             + QStringLiteral(".reg");
    fUserFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + relative;
    // The machine file lies under the first folder of XDG_CONFIG_DIRS, or /etc/xdg when that
    // variable is unset or empty.
    QString machineDir = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts).value(0);
    if (machineDir.isEmpty())
        machineDir = QStringLiteral("/etc/xdg");
    fMachineFile = machineDir + u'/' + relative;
}

void TRegConfig::SetDefaultKeyBase()
{
    QString company, product;
    CompanyAndProduct(company, product);
    // For example "\Software\Co\App", or "\Software\App" when there is no company.
    QString base = QStringLiteral("\\Software\\") + company + (company.isEmpty() ? QString() : QStringLiteral("\\")) + product;
    ComputeHiveFiles();
    // With fPreviousVersion the settings live under a "V<major>" subkey, such as
    // "\Software\Co\App\V3". When the user hive has no such subkey yet, the earlier versions' keys
    // are copied into it first.
    if (fPreviousVersion) {
        const int major = MajorVersion();
        TRegHive user(fUserFile, false);
        user.Reload();
        const TRegKeyNode *key = user.Root().Find(SplitRegPath(base));
        if (!key || !key->Child(versionKeyName(major)))
            Migrate(SplitRegPath(base), major);
        base += QStringLiteral("\\") + versionKeyName(major);
    }
    fKeyBase = base;
    CloseRegistry();
}

void TRegConfig::Migrate(const QStringList &base, int major)
{
    TRegHive user(fUserFile, false);
    // The lambda works on the hive's tree and returns false when it changed nothing.
    user.Change([&](TRegKeyNode &root) {
        TRegKeyNode *key = root.Find(base, true);
        const QString target = versionKeyName(major);
        if (key->Child(target))
            return false; // another instance got there first
        QList<std::pair<int, const TRegKeyNode *>> old;
        for (const auto &k : key->Keys) {
            // Only children named "V" or "v" followed by a number from 0 to 255 count as earlier
            // versions; other keys are not copied.
            if (!k->Name.startsWith(u'V', Qt::CaseInsensitive))
                continue;
            bool ok = false;
            const int n = k->Name.mid(1).toInt(&ok);
            if (ok && n >= 0 && n <= 255)
                old.append({n, k.get()});
        }
        // Ascending order copies the oldest version first, so a later version's values are set
        // last.
        std::stable_sort(old.begin(), old.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // Copy first, attach after: the new key must not be visible while the list is walked.
        auto fresh = std::make_unique<TRegKeyNode>(target);
        for (const auto &[n, k] : old)
            copyKey(*k, *fresh, fOmitPreviousList);
        key->Keys.push_back(std::move(fresh));
        // With no earlier versions the new key is still attached, empty, and the count logged is
        // 0.
        WriteLog(QStringLiteral("RegConfig: settings of %1 earlier version(s) copied to ").arg(old.size()) + target);
        return true;
    });
}

void TRegConfig::CloseRegistry()
{
    // The next CheckRegistry rereads both files and selects the key base again, so a RegCD
    // selection is lost.
    aRegistry.reset();
    bRegistry.reset();
}

void TRegConfig::CheckRegistry()
{
    // Once a hive is open, nothing is reread until CloseRegistry.
    if (aRegistry)
        return;
    if (fKeyBase.isEmpty())
        SetDefaultKeyBase();
    if (fUserFile.isEmpty())
        ComputeHiveFiles();
    // A second pass only runs after the Reset setting has wiped the key, and it reopens the hive
    // without that key.
    for (int pass = 0; pass < 2; ++pass) {
        aRegistry = std::make_unique<Access>();
        aRegistry->Path = SplitRegPath(fKeyBase);
        const bool machine = fKeyLocation == rkLocalMachine;
        aRegistry->Hive = std::make_unique<TRegHive>(machine ? fMachineFile : fUserFile, machine);
        const TRegHive::State state = aRegistry->Hive->Reload();
        if (state == TRegHive::State::Unreadable)
            logOnce(aRegistry->Hive->FileName(), QStringLiteral("cannot read the settings file"));
        // Only the user hive can become writable: the key path is added when missing, and Writable
        // takes what Change reports for that.
        if (!machine && aRegistry->Hive->Writable()) {
            const QStringList path = aRegistry->Path;
            aRegistry->Writable = aRegistry->Hive->Change([&path](TRegKeyNode &root) {
                if (root.Find(path))
                    return false;
                root.Find(path, true);
                return true;
            });
        }
        // The machine hive is opened read-only, at the same key path, as the fallback.
        if (fKeyLocation == rkCurrentUserOrLocalMachine) {
            bRegistry = std::make_unique<Access>();
            bRegistry->Path = aRegistry->Path;
            bRegistry->Hive = std::make_unique<TRegHive>(fMachineFile, true);
            const TRegHive::State b = bRegistry->Hive->Reload();
            // An unreadable machine key holds nothing for us; it must not fail every access.
            if (b == TRegHive::State::Unreadable || b == TRegHive::State::Corrupt)
                logOnce(fMachineFile, QStringLiteral("cannot open key"));
        }
        // GetTruth goes back through FindValue and CheckRegistry, which returns at once because
        // aRegistry is already set. Reset can come from either hive or from the defaults list.
        if (pass > 0 || !fAutoReset || !GetTruth(QStringLiteral("Reset")))
            break;
        WriteLog(QStringLiteral("RegConfig: Reset is set; the settings are wiped"));
        const QStringList path = aRegistry->Path;
        if (aRegistry->Writable)
            aRegistry->Hive->Change([&path](TRegKeyNode &root) {
                TRegKeyNode *parent = root.Find(path.mid(0, path.size() - 1));
                return parent && !path.isEmpty() && parent->TakeChild(path.last()) != nullptr;
            });
        CloseRegistry();
    }
}

TWriteLocation TRegConfig::WriteLocation()
{
    CheckRegistry();
    if (!aRegistry->Writable)
        return wlReadOnly;
    return fKeyLocation == rkLocalMachine ? wlLocalMachine : wlCurrentUser;
}

QString TRegConfig::SetAsidePending(bool &untilLogout, QString &error)
{
    CheckRegistry();
    // untilLogout is cleared before the hive may set it.
    untilLogout = false;
    return aRegistry->Hive->SetAsidePending(untilLogout, error);
}

QString TRegConfig::TakeInSetAside()
{
    CheckRegistry();
    return aRegistry->Hive->TakeInSetAside();
}

// Runs change on the selected key of the primary hive. Without create, a missing key makes it fail
// and nothing is written. With create, the key is made and counts as a change even when change
// reports none, so the new key reaches the file. A read-only hive returns false at once.
bool TRegConfig::ChangePrimary(const std::function<bool(TRegKeyNode &key)> &change, bool create, bool keep)
{
    CheckRegistry();
    if (!aRegistry->Writable)
        return false;
    const QStringList path = aRegistry->Path;
    return aRegistry->Hive->Change([&](TRegKeyNode &root) {
        const bool existed = root.Find(path) != nullptr;
        if (!existed && !create)
            return false;
        const bool changed = change(*root.Find(path, true));
        return changed || !existed;
    }, keep);
}

const TRegValue *TRegConfig::FindValue(const QString &name)
{
    CheckRegistry();
    // The primary hive is asked first, then the machine fallback when one exists. A value of a
    // type toVariant rejects is passed over, so the fallback may still supply the name.
    for (Access *a : {aRegistry.get(), bRegistry.get()}) {
        if (!a)
            continue;
        const TRegKeyNode *key = a->Key();
        const TRegValue *v = key ? key->Value(name) : nullptr;
        QVariant ignored;
        if (v && toVariant(*v, ignored))
            return v;
    }
    return nullptr;
}

bool TRegConfig::ValueExists(const QString &attribName)
{
    return FindValue(attribName) != nullptr;
}

QVariant TRegConfig::GetSetting(const QString &attribName)
{
    QVariant out;
    if (const TRegValue *v = FindValue(attribName)) {
        toVariant(*v, out);
        return out;
    }
    // A name with no stored value reads as its default text, a null string when there is no
    // default.
    return GetDefault(attribName);
}

void TRegConfig::SetSetting(const QString &attribName, const QVariant &value)
{
    // An invalid or null value deletes the setting; with create false, a missing key is not made
    // just for that.
    if (!value.isValid() || value.isNull()) {
        ChangePrimary([&](TRegKeyNode &key) { return key.DeleteValue(attribName); }, false, true);
        return;
    }
    TRegValue v;
    if (isIntegerType(value))
        v = TRegValue::Integer(quint32(value.toLongLong()));
    else if (value.typeId() == QMetaType::Bool)
        v = TRegValue::Binary(QByteArray(1, value.toBool() ? '\1' : '\0'));
    else
        v = TRegValue::String(variantText(value));
    ChangePrimary([&](TRegKeyNode &key) { return key.SetValue(attribName, v); }, true, true);
}

bool TRegConfig::GetTruth(const QString &attribName)
{
    const QVariant v = GetSetting(attribName);
    // The integer 1 is true, but the integer -1 is not, while the text "-1" is. Texts are compared
    // case-sensitively, so "true" reads as false.
    switch (v.typeId()) {
    case QMetaType::Int:
        return v.toInt() == 1;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString: {
        const QString s = v.toString();
        return s == QLatin1String("Y") || s == QLatin1String("True") || s == QLatin1String("T") || s == QLatin1String("-1");
    }
    default:
        return false;
    }
}

void TRegConfig::SetTruth(const QString &attribName, bool value)
{
    SetSetting(attribName, QVariant(value));
}

QString TRegConfig::GetString(const QString &attribName)
{
    const QVariant v = GetSetting(attribName);
    switch (v.typeId()) {
    case QMetaType::Int:
        return QString::number(v.toInt());
    case QMetaType::Bool:
        // Bools read as "Y" or "N", not as the "True" and "False" texts that variantText writes.
        return v.toBool() ? QStringLiteral("Y") : QStringLiteral("N");
    case QMetaType::QString:
        return v.toString();
    default:
        return QString();
    }
}

void TRegConfig::SetString(const QString &attribName, const QString &value)
{
    // Storing an empty string means later reads find a value and no longer fall back to the
    // default.
    SetSetting(attribName, QVariant(value.isNull() ? QStringLiteral("") : value));
}

int TRegConfig::GetInteger(const QString &attribName)
{
    const QVariant v = GetSetting(attribName);
    if (v.typeId() == QMetaType::Int)
        return v.toInt();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const int n = v.toString().toInt(&ok);
        // Text that is not a whole number, an absent default included, gives 0.
        return ok ? n : 0;
    }
    return 0;
}

void TRegConfig::SetInteger(const QString &attribName, int value)
{
    SetSetting(attribName, QVariant(value));
}

QString TRegConfig::GetDefault(const QString &attribName) const
{
    // Defaults are "name=value" entries; the first whose name matches by SameRegName wins.
    for (const QString &entry : fDefaults) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq >= 0 && SameRegName(entry.left(eq), attribName))
            return entry.mid(eq + 1);
    }
    return QString();
}

void TRegConfig::SetDefault(const QString &attribName, const QVariant &value)
{
    // An invalid value or empty text removes the entry; an existing entry keeps the spelling of
    // its name.
    const QString text = value.isValid() ? variantText(value) : QString();
    for (qsizetype i = 0; i < fDefaults.size(); ++i) {
        const qsizetype eq = fDefaults[i].indexOf(u'=');
        if (eq >= 0 && SameRegName(fDefaults[i].left(eq), attribName)) {
            if (text.isEmpty())
                fDefaults.removeAt(i);
            else
                fDefaults[i] = fDefaults[i].left(eq + 1) + text;
            return;
        }
    }
    if (!text.isEmpty())
        fDefaults.append(attribName + u'=' + text);
}

QStringList TRegConfig::ValueNames()
{
    CheckRegistry();
    const TRegKeyNode *key = aRegistry->Key();
    // Only the primary hive's selected key is listed; the machine fallback is not merged in.
    return key ? key->ValueNames() : QStringList();
}

void TRegConfig::SubKeyNames(QStringList &sl)
{
    CheckRegistry();
    sl.clear();
    if (const TRegKeyNode *key = aRegistry->Key())
        sl = key->KeyNames();
}

bool TRegConfig::DeleteValue(const QString &s)
{
    bool deleted = false;
    // Only a change that reached the file counts.
    const bool written = ChangePrimary([&](TRegKeyNode &key) { return deleted = key.DeleteValue(s); }, false);
    // The hives are closed after a deletion, so the next access rereads them and selects the key
    // base again.
    CloseRegistry();
    return written && deleted;
}

QStringList TRegConfig::ResolvePath(const QString &s) const
{
    QStringList path;
    // A path starting with "\" is taken from the root; any other is relative to the selected key,
    // or to the key base when no hive is open. "." parts are skipped, and ".." removes one part
    // but never goes above the root: the selected key "Software\App" and "..\Other" give
    // "Software\Other".
    if (!s.startsWith(u'\\'))
        path = aRegistry ? aRegistry->Path : SplitRegPath(fKeyBase);
    for (const QString &part : SplitRegPath(s)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!path.isEmpty())
                path.removeLast();
            continue;
        }
        path.append(part);
    }
    return path;
}

QString TRegConfig::CurrentPath()
{
    CheckRegistry();
    return u'\\' + aRegistry->Path.join(u'\\');
}

bool TRegConfig::DeleteKey(const QString &s)
{
    CheckRegistry();
    const QStringList path = ResolvePath(s);
    bool deleted = false;
    // The root itself, an empty path, is never deleted.
    if (aRegistry->Writable && !path.isEmpty()) {
        const bool written = aRegistry->Hive->Change([&](TRegKeyNode &root) {
            TRegKeyNode *parent = root.Find(path.mid(0, path.size() - 1));
            deleted = parent && parent->TakeChild(path.last()) != nullptr;
            return deleted;
        });
        deleted = deleted && written;
    }
    CloseRegistry();
    return deleted;
}

bool TRegConfig::RenameKey(const QString &oldS, const QString &newS)
{
    CheckRegistry();
    const QStringList from = ResolvePath(oldS);
    const QStringList to = ResolvePath(newS);
    if (!aRegistry->Writable || from.isEmpty() || to.isEmpty())
        return false;
    // A key cannot move below itself.
    bool inside = to.size() >= from.size();
    for (qsizetype i = 0; inside && i < from.size(); ++i)
        inside = SameRegName(from[i], to[i]);
    if (inside)
        return false;
    bool moved = false;
    const bool written = aRegistry->Hive->Change([&](TRegKeyNode &root) {
        // Fails when the source is missing or the target already exists; the target's parent is
        // created when needed.
        if (!root.Find(from) || root.Find(to))
            return false;
        std::unique_ptr<TRegKeyNode> key = root.Find(from.mid(0, from.size() - 1))->TakeChild(from.last());
        key->Name = to.last();
        root.Find(to.mid(0, to.size() - 1), true)->Keys.push_back(std::move(key));
        moved = true;
        return true;
    });
    return moved && written;
}

bool TRegConfig::RegCD(const QString &s, bool canCreate)
{
    CheckRegistry();
    const QStringList path = ResolvePath(s);
    bool exists = aRegistry->Hive->Root().Find(path) != nullptr;
    // A missing key is created only when asked and when the primary hive is writable; a failure
    // leaves the selection unchanged.
    if (!exists && canCreate && aRegistry->Writable) {
        exists = aRegistry->Hive->Change([&](TRegKeyNode &root) {
            root.Find(path, true);
            return true;
        });
    }
    if (!exists)
        return false;
    aRegistry->Path = path;
    // The fallback follows the primary so that reads look at the same key in both hives.
    if (bRegistry)
        bRegistry->Path = path;
    return true;
}

// ---- Window places --------------------------------------------------------------------------

void TRegConfig::SetMonitors(const QList<TMonitorInfo> &monitors)
{
    fMonitors = monitors;
    // Once set, these monitors are used instead of the system's.
    fMonitorsSet = true;
}

QList<TMonitorInfo> TRegConfig::Monitors() const
{
    return fMonitorsSet ? fMonitors : SystemMonitors();
}

void TRegConfig::SaveLocation(const QString &name, const QRect &bounds, bool isForm, bool maximized)
{
    ChangePrimary([&](TRegKeyNode &key) {
        bool changed = false;
        if (isForm) {
            changed = key.SetValue(name + QStringLiteral(".Maximized"), TRegValue::Binary(QByteArray(1, maximized ? '\1' : '\0')));
            // For a maximized form only the flag is written, so the last normal bounds stay stored
            // for when it is restored.
            if (maximized)
                return changed;
        }
        const std::pair<const char *, int> parts[] = {
            {".X", bounds.left()}, {".Y", bounds.top()}, {".CX", bounds.width()}, {".CY", bounds.height()}};
        for (const auto &[suffix, v] : parts)
            changed = key.SetValue(name + QLatin1String(suffix), TRegValue::Integer(quint32(v))) || changed;
        return changed;
    }, true, true);
}

bool TRegConfig::HasLocation(const QString &name)
{
    return GetInteger(name + QStringLiteral(".CX")) > 0 && GetInteger(name + QStringLiteral(".CY")) >= 0;
}

QRect TRegConfig::StoredRect(const QString &name, const QRect &defaults)
{
    // A negative size is no place a window was ever saved at (a damaged or hand-edited value):
    // the whole place counts as absent, so the window never comes back with no area.
    if (GetInteger(name + QStringLiteral(".CX")) < 0 || GetInteger(name + QStringLiteral(".CY")) < 0)
        return defaults;
    auto part = [&](const char *suffix, int fallback) {
        const int v = GetInteger(name + QLatin1String(suffix));
        // A stored 0 counts as absent, so a window saved at X or Y 0 reads back at the default
        // position on that axis.
        return v != 0 ? v : fallback;
    };
    // Any other value is held to the screens' extent before an edge or a centre is computed from
    // it: a hand-edited 2147483647 would overflow them. A place beyond the screens stays beyond
    // them (and is brought back as a lost monitor's is).
    QRect extent;
    for (const TMonitorInfo &m : Monitors())
        extent |= m.Bounds;
    if (extent.isEmpty())
        extent = QRect(-kNoScreenExtent / 2, -kNoScreenExtent / 2, kNoScreenExtent, kNoScreenExtent);
    const int w = std::clamp(part(".CX", defaults.width()), 0, extent.width());
    const int h = std::clamp(part(".CY", defaults.height()), 0, extent.height());
    // The position may lie just beyond the extent on any side: with the extent (0,0,1920,1080), X
    // 5000 and CX 800 give x 1920, and X -3000 gives x -800.
    const int x = std::clamp(part(".X", defaults.left()), extent.left() - w, extent.left() + extent.width());
    const int y = std::clamp(part(".Y", defaults.top()), extent.top() - h, extent.top() + extent.height());
    return QRect(x, y, w, h);
}

QRect TRegConfig::GetLocation(const QString &name, const QRect &defaults)
{
    QRect r = StoredRect(name, defaults);
    const QList<TMonitorInfo> monitors = Monitors();
    // The window moves from the monitor nearest its stored centre to the monitor nearest the
    // stored centre of its first ancestor with a stored place, keeping its offset: from a monitor
    // at (1920,0) to one at (0,0) it shifts by (-1920,0).
    const int source = MonitorNearestPoint(monitors, r.center());
    if (source < 0)
        return r;
    int target = source;
    for (QObject *o = parent(); o; o = o->parent()) {
        const QString owner = o->objectName();
        // Ancestors are matched by objectName, and the first one that has a stored X decides the
        // target.
        if (owner.isEmpty() || !ValueExists(owner + QStringLiteral(".X")))
            continue;
        target = MonitorNearestPoint(monitors, StoredRect(owner, defaults).center());
        break;
    }
    r.translate(monitors[target].Bounds.topLeft() - monitors[source].Bounds.topLeft());
    return r;
}

TRegConfig::TPlace TRegConfig::RestoreLocation(const QString &name, const QRect &current, bool isForm,
                                               bool allowMaximize, bool withSize)
{
    QRect r = GetLocation(name, current);
    // Without withSize only the stored position is used, with the current size.
    if (!withSize)
        r.setSize(current.size());
    TPlace place;
    place.Bounds = BringPlaceOnScreen(r, Monitors());
    // Maximizing is only restored together with the size, and only for forms.
    place.Maximize = withSize && allowMaximize && isForm && GetTruth(name + QStringLiteral(".Maximized"));
    return place;
}
