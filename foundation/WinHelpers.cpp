/*
 * Provides Linux counterparts for Windows services: version data, shell folders, Windows
 * environment variables, file-name cleaning, message posting, monitor placement, bitmap masks and
 * restart arguments. Version data lives in one lazily filled state. InitVersionInfo rebuilds it
 * from the "--version" parameter and an "external.res" file beside the program.
 * GetVersionInfoString and ProgramVersionText fill that state on first use, then put the override
 * or the file's values ahead of the built-in ones. Shell folders and Windows variables map onto
 * the folders module, through a switch and through a name table. The restart argument list is
 * shared between threads and guarded by a mutex.
 */
#include "WinHelpers.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include "AsciiCase.h"
#include "Folders.h"
#include "GeneralLog.h"
#include "Params.h"
#include "TextFile.h"
#include "VersionTable.h"

// Empty until the main form sets it; while it is empty, WinXlate returns texts unchanged.
std::function<QString(const QString &)> GeneralWinXlate;

namespace {

// ready tells whether InitVersionInfo has run. An overrideMS of zero means ProgramVersionText uses
// the built-in numbers.
struct VersionState {
    bool ready = false;
    quint32 overrideMS = 0; // major << 16 | minor
    quint32 overrideLS = 0; // release << 16 | build
    // Set when the file exists, even when none of its lines holds a name=value pair.
    bool hasExternal = false;
    QList<std::pair<QString, QString>> external; // name=value lines of "external.res"
};

VersionState &versionState()
{
    // A function-local static, built on the first call, so the state exists before its first use
    // whatever the order of static initialisation.
    static VersionState s;
    return s;
}

// Fills the state once; a later explicit call to InitVersionInfo replaces it.
void ensureVersionInfo()
{
    if (!versionState().ready)
        InitVersionInfo();
}

QString programFolder()
{
    // Argument 0 when it is there and non-empty, else ProgramFile().
    QString exe = ParamStr(0);
    if (exe.isEmpty())
        exe = ProgramFile();
    return QFileInfo(exe).absolutePath();
}

// Added to on the GUI thread, used by a restart that may run on the update worker.
QMutex gRestartArgsLock;
QStringList gRestartArgs;

} // namespace

std::array<int, 4> ParseVersionNumbers(const QString &text)
{
    std::array<int, 4> n{0, 0, 0, 0};
    const qsizetype len = text.size();
    qsizetype pos = 0;
    // Each field first skips non-digits, dots included, so empty fields collapse: "v1.2.3" gives
    // {1,2,3,0} and "1..2" gives {1,2,0,0}. Letters after the digits make the whole field
    // unreadable: "1.2b.3.4" gives {1,0,3,4}. Past the end, mid yields an empty string and the
    // field is 0. The clamp keeps each number within 16 bits, so "1.70000" gives 65535 as the
    // minor.
    for (int &v : n) {
        while (pos < len && !text[pos].isDigit())
            ++pos;
        qsizetype end = text.indexOf(u'.', pos);
        if (end < 0)
            end = len;
        bool ok = false;
        const int x = text.mid(pos, end - pos).toInt(&ok);
        v = ok ? qBound(0, x, 0xFFFF) : 0;
        pos = end + 1;
    }
    return n;
}

void InitVersionInfo()
{
    VersionState &s = versionState();
    // All state is reset first, so a second call drops an override or external values that are no
    // longer there.
    s = VersionState();
    s.ready = true;
    for (const QString &p : ParamList()) {
        // Only the first parameter beginning with "--version" (in any case) counts; an optional
        // "=" after it is removed.
        if (p.left(9).compare(QStringLiteral("--version"), Qt::CaseInsensitive) != 0)
            continue;
        QString text = p.mid(9);
        if (text.startsWith(u'='))
            text.remove(0, 1);
        // Text that does not start with a digit and names an existing file is replaced by the
        // file's first line, or by nothing for an empty file.
        if (!(text.size() > 0 && text[0].isDigit()) && QFileInfo(text).isFile()) {
            const QStringList lines = ReadTextLines(text);
            text = lines.isEmpty() ? QString() : lines.first();
        }
        const auto v = ParseVersionNumbers(text);
        s.overrideMS = quint32(v[0]) << 16 | quint32(v[1]);
        s.overrideLS = quint32(v[2]) << 16 | quint32(v[3]);
        break;
    }
    // Beside the program, never the current folder: its names become folder and settings names.
    const QString res = programFolder() + QStringLiteral("/external.res");
    if (QFileInfo(res).isFile()) {
        s.hasExternal = true;
        for (const QString &line : ReadTextLines(res)) {
            // Lines without "=", or with "=" first, are ignored. The value keeps everything after
            // the first "=", and the key keeps any blanks as written.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                s.external.append({line.left(eq), line.mid(eq + 1)});
        }
    }
}

QString GetVersionInfoString(const QString &name)
{
    ensureVersionInfo();
    const VersionState &s = versionState();
    // The first key equal to name, ignoring ASCII case, decides: a non-empty value is returned,
    // while an empty one ends the search and the built-in table answers.
    for (const auto &[key, value] : s.external) {
        if (!AsciiEqualText(key, name))
            continue;
        if (!value.isEmpty())
            return value;
        break;
    }
    static const QHash<QString, QString> table{
        {QStringLiteral("companyname"), QStringLiteral(PLENDO_COMPANY_NAME)},
        {QStringLiteral("productname"), QStringLiteral(PLENDO_PRODUCT_NAME)},
        {QStringLiteral("filedescription"), QStringLiteral(PLENDO_FILE_DESCRIPTION)},
        {QStringLiteral("legalcopyright"), QStringLiteral(PLENDO_LEGAL_COPYRIGHT)},
        {QStringLiteral("comments"), QStringLiteral(PLENDO_COMMENTS)},
        {QStringLiteral("internalname"), QStringLiteral(PLENDO_PRODUCT_NAME)},
        {QStringLiteral("originalfilename"), QStringLiteral(PLENDO_PRODUCT_NAME)},
        {QStringLiteral("fileversion"), QStringLiteral(PLENDO_FILE_VERSION)},
        {QStringLiteral("productversion"), QStringLiteral(PLENDO_FILE_VERSION)},
    };
    // Looked up in lower case; an unknown name gives an empty string.
    return table.value(name.toLower());
}

QString ProgramVersionText(const QString &format, bool fromFile)
{
    ensureVersionInfo();
    const VersionState &s = versionState();
    quint32 ms = quint32(PLENDO_VERSION_MAJOR) << 16 | quint32(PLENDO_VERSION_MINOR);
    quint32 ls = quint32(PLENDO_VERSION_PATCH + 0) << 16 | quint32(PLENDO_VERSION_BUILD + 0);
    // Set means major x 65,536 + minor above 0: "0.5" is a version of its own.
    if (!fromFile && s.overrideMS > 0) {
        ms = s.overrideMS;
        ls = s.overrideLS;
    }
    QString text = QString::number(ms >> 16);
    if (format == QLatin1String("1"))
        return text;
    text += u'.' + QString::number(ms & 0xFFFF);
    if (format == QLatin1String("1111"))
        text += u'.' + QString::number(ls >> 16) + u'.' + QString::number(ls & 0xFFFF);
    else if (format == QLatin1String("112"))
        text += u'.' + QString::number((ls >> 16) * 256 + (ls & 0xFFFF));
    else if (format == QLatin1String("111"))
        text += u'.' + QString::number(ls >> 16);
    return text;
}

QString GetSpecialFolderPath(int csidl)
{
    QString path;
    // Only the low byte picks the folder; numbers without a case leave the path empty.
    switch (csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_PERSONAL:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_MYPICTURES:
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    case CSIDL_MYMUSIC:
        path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        break;
    case CSIDL_MYVIDEO:
        path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        path = folders::DataRoot();
        break;
    case CSIDL_COMMON_APPDATA:
        path = folders::CommonDataFolder();
        break;
    case CSIDL_PROFILE:
        path = QDir::homePath();
        break;
    case CSIDL_COMMON_DOCUMENTS:
        path = folders::PublicFolder() + QStringLiteral("/Documents");
        break;
    case CSIDL_COMMON_PICTURES:
        path = folders::PublicFolder() + QStringLiteral("/Pictures");
        break;
    default:
        break;
    }
    // The length is measured in local 8-bit bytes, as the system calls take it. A path that would
    // reach PATH_MAX is refused as a whole rather than cut.
    if (path.toLocal8Bit().size() >= PATH_MAX)
        return QString();
    return path;
}

namespace {

// The one table of Windows variables and the Linux folders that stand for them.
struct WindowsFolderVariable {
    // The upper-case variable name, compared against the upper-cased request.
    const char *name;
    QString (*value)();
};

QString homeFolder()
{
    return QDir::homePath();
}

// The function in each entry is called at every lookup, so the answer follows the folders module
// at that moment. This order is the order WindowsVariableNames reports.
const WindowsFolderVariable kWindowsVariables[] = {
    {"APPDATA", &folders::DataRoot},         {"LOCALAPPDATA", &folders::DataRoot},
    {"PUBLIC", &folders::PublicFolder},      {"PROGRAMDATA", &folders::CommonDataFolder},
    {"ALLUSERSPROFILE", &folders::CommonDataFolder}, {"USERPROFILE", &homeFolder},
    {"HOMEPATH", &homeFolder},               {"TEMP", &folders::TempFolder},
    {"TMP", &folders::TempFolder},
};

} // namespace

QStringList WindowsVariableNames()
{
    QStringList names;
    for (const auto &v : kWindowsVariables)
        names.append(QLatin1String(v.name));
    return names;
}

QString WindowsVariable(const QString &name, bool *isSet)
{
    const QString upper = name.toUpper();
    auto fromEnv = [](const QString &n, QString &value) {
        if (n.isEmpty() || !qEnvironmentVariableIsSet(n.toLocal8Bit().constData()))
            return false;
        value = qEnvironmentVariable(n.toLocal8Bit().constData());
        return true;
    };
    QString value;
    // The environment is tried with the name as given, then upper-cased, so "appdata" finds
    // APPDATA. A variable set to an empty value still counts as found, and the table is not asked.
    bool found = fromEnv(name, value) || fromEnv(upper, value);
    // The table answers only names the environment lacks. Its answer counts as found even when the
    // folder function returns an empty string.
    for (const auto &v : kWindowsVariables) {
        if (found)
            break;
        if (upper == QLatin1String(v.name)) {
            value = v.value();
            found = true;
        }
    }
    if (isSet)
        *isSet = found;
    return value;
}

QString ExpandEnvironmentVars(const QString &text)
{
    QString s = text;
    qsizetype pos = 0;
    int expansions = 0;
    while (pos < s.size()) {
        const qsizetype open = s.indexOf(u'%', pos);
        if (open < 0)
            break;
        // A lone "%" without a closing one ends the scan and leaves the rest as it is.
        const qsizetype close = s.indexOf(u'%', open + 1);
        if (close < 0)
            break;
        // Counted before the lookup, so the name after the limit stays as written.
        if (++expansions > kMaxExpansions) {
            WriteLog(QStringLiteral("ExpandEnvironmentVars: expansion stopped (a variable contains itself)"));
            break;
        }
        // "%%" gives an empty name, which neither the environment nor the table answers, so both
        // signs are replaced by nothing.
        const QString value = WindowsVariable(s.mid(open + 1, close - open - 1));
        // The length after this replacement is checked before making it. Replacing "%TEMP%" (6
        // characters) with "/tmp" in a 10-character text gives 10 - 6 + 4 = 8. Past the limit, the
        // earlier replacements stay and this one and all later ones are not made.
        if (s.size() - (close + 1 - open) + value.size() > kMaxExpandedLength) {
            WriteLog(QStringLiteral("ExpandEnvironmentVars: expansion stopped (text too long)"));
            break;
        }
        s.replace(open, close + 1 - open, value);
        // After the value: a "%" inside a folder or variable value is text, never the start of
        // another name ("50%off" must not eat what follows).
        pos = open + value.size();
    }
    return s;
}

// A file system takes 255 bytes of UTF-8 a name.
constexpr int kMaxFileNameBytes = 255;

QString CapUtf8Bytes(const QString &text, int maxBytes)
{
    // Whole characters (a surrogate pair is one) while the UTF-8 bytes fit.
    int bytes = 0;
    qsizetype keep = 0;
    while (keep < text.size()) {
        // A high surrogate with a following unit is taken as one pair of two units; one at the
        // very end is taken alone.
        const qsizetype n = text[keep].isHighSurrogate() && keep + 1 < text.size() ? 2 : 1;
        // Each character is measured on its own: "aé€" takes 1, 2 and 3 bytes, so a limit of 4
        // keeps "aé".
        const int size = int(text.mid(keep, n).toUtf8().size());
        // A limit below 1 acts as 1: an ASCII first character still fits, but "é" gives an empty
        // result.
        if (bytes + size > std::max(1, maxBytes))
            break;
        bytes += size;
        keep += n;
    }
    return text.left(keep);
}

bool IsFileNameControl(QChar c)
{
    // Other_Control covers C0, DEL and C1; the line and paragraph separators belong to separator
    // categories, hence the two extra tests.
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString FileNameText(const QString &text)
{
    QString r;
    r.reserve(text.size());
    // inRun remembers that the previous character was a control, so "a\r\nb" becomes "a b", and a
    // leading control becomes a leading blank.
    bool inRun = false;
    for (const QChar c : text) {
        const bool control = IsFileNameControl(c);
        if (control && !inRun)
            r += u' ';
        else if (!control)
            r += c;
        inRun = control;
    }
    return r;
}

QString SafeFileName(const QString &text)
{
    // The dot is dropped too, so "report.v2" becomes "reportv2" and no extension can come from the
    // text.
    static const QString dropped = QStringLiteral("><:\"'/\\|?*.");
    QString r;
    r.reserve(text.size());
    for (const QChar c : text)
        if (!IsFileNameControl(c) && !dropped.contains(c))
            r += c;
    // Capped after dropping, so the 255 bytes count only characters that stay. Trailing blanks are
    // removed after the cap, because the cut can leave a blank at the end.
    r = CapUtf8Bytes(r, kMaxFileNameBytes);
    while (r.endsWith(u' '))
        r.chop(1);
    if (r.isEmpty())
        return QStringLiteral("filename");
    const QString up = r.toUpper();
    // Compared in upper case: "con " loses its blank and becomes "Scon". COM and LPT names need
    // exactly four characters, so "COM1" gets the prefix but "COM10" does not.
    if (up == QLatin1String("CON") || up == QLatin1String("PRN") || up == QLatin1String("AUX")
        || up == QLatin1String("NUL")
        || (r.size() == 4 && (up.startsWith(QLatin1String("COM")) || up.startsWith(QLatin1String("LPT")))))
        r.prepend(u'S');
    return r;
}

bool PostUniqueMessage(QObject *receiver, int message, qintptr wParam, qintptr lParam)
{
    if (!receiver)
        return false;
    // The same type that TMessageEvent uses. Earlier posts of this message to this receiver that
    // are not yet delivered are dropped, so the newest wParam and lParam win, and postEvent takes
    // ownership of the new event.
    const auto type = QEvent::Type(QEvent::User + message);
    QCoreApplication::removePostedEvents(receiver, type);
    QCoreApplication::postEvent(receiver, new TMessageEvent(message, wParam, lParam));
    return true;
}

int MonitorNearestRect(const QRect &rect, const QList<QRect> &monitors)
{
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect in = monitors[i].intersected(rect);
        // The area is computed in 64 bits, since width times height of large rectangles can
        // overflow int.
        const qint64 area = in.isEmpty() ? 0 : qint64(in.width()) * in.height();
        // A strict comparison keeps the first monitor on a tie; a monitor that only touches the
        // rectangle, with no area, does not count.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best >= 0)
        return best;
    qint64 bestDist = -1;
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect &m = monitors[i];
        // When no monitor overlaps, dx is the gap on the x axis and 0 where the spans overlap.
        // right() is left + width - 1, so a rect at 0 with width 100 and a monitor at 150 give dx
        // = 51. Comparing squares keeps the order without a square root.
        const qint64 dx = std::max<qint64>({0, qint64(m.left()) - rect.right(), qint64(rect.left()) - m.right()});
        const qint64 dy = std::max<qint64>({0, qint64(m.top()) - rect.bottom(), qint64(rect.top()) - m.bottom()});
        const qint64 d = dx * dx + dy * dy;
        // Ties keep the first monitor; with any monitor at all this loop picks one, so -1 stays
        // only for an empty list.
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

QRect KeepFormOnScreen(const QRect &form, const QList<QRect> &monitors)
{
    const int i = MonitorNearestRect(form, monitors);
    if (i < 0)
        return form;
    const QRect &m = monitors[i];
    QRect r = form;
    // Uses left + width, one past the last pixel, on both sides. Example: monitor 0 with width
    // 1920, form at 1800 with width 300: 2100 > 1920, so the form moves to 1620.
    if (r.left() + r.width() > m.left() + m.width())
        r.moveLeft(m.left() + m.width() - r.width());
    if (r.top() + r.height() > m.top() + m.height())
        r.moveTop(m.top() + m.height() - r.height());
    // Left and top are applied last, so a form wider or taller than its monitor ends up at the
    // monitor's left or top edge.
    if (r.left() < m.left())
        r.moveLeft(m.left());
    if (r.top() < m.top())
        r.moveTop(m.top());
    return r;
}

void BitmapColorToMask(QImage &bitmap, QRgb colour, int flags)
{
    if (bitmap.isNull())
        return;
    // Other formats are converted so that every scan line holds 32-bit QRgb values.
    if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Only RGB is compared, alpha ignored. Flags 0: matching pixels turn white, the rest stay. 1:
    // matching pixels turn black. 2: matching white, the rest black. 3: matching black, the rest
    // white.
    const QRgb match = (flags & 1) ? black : white;
    const QRgb other = (flags & 1) ? white : black;
    for (int y = 0; y < bitmap.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (colour & 0xFFFFFF))
                line[x] = match;
            else if (flags > 1)
                line[x] = other;
        }
    }
}

QRegion BitmapToRegion(const QImage &bitmap)
{
    QRegion region;
    if (bitmap.isNull())
        return region;
    const QImage img = bitmap.convertToFormat(QImage::Format_RGB32);
    // Column by column, each vertical run of black pixels becomes a rectangle one pixel wide,
    // added to the region.
    for (int x = 0; x < img.width(); ++x) {
        int y = 0;
        while (y < img.height()) {
            while (y < img.height() && (img.pixel(x, y) & 0xFFFFFF) != 0)
                ++y;
            const int top = y;
            while (y < img.height() && (img.pixel(x, y) & 0xFFFFFF) == 0)
                ++y;
            if (y > top)
                region += QRect(x, top, 1, y - top);
        }
    }
    return region;
}

void AddRestartArg(const QString &text, bool add)
{
    const QMutexLocker locker(&gRestartArgsLock);
    // Adding does not check for duplicates, so a text added twice is passed twice; removal takes
    // every equal copy.
    if (add)
        gRestartArgs.append(text);
    else
        gRestartArgs.removeAll(text);
}

QStringList RestartArgs()
{
    const QMutexLocker locker(&gRestartArgsLock);
    return gRestartArgs;
}

QStringList TakeRestartArgs()
{
    const QMutexLocker locker(&gRestartArgsLock);
    // The list is read and emptied in one step under the lock, so an AddRestartArg from another
    // thread cannot fall between the two.
    return std::exchange(gRestartArgs, QStringList());
}

void ClearRestartArgs()
{
    const QMutexLocker locker(&gRestartArgsLock);
    gRestartArgs.clear();
}

QString WinXlate(const QString &s)
{
    return GeneralWinXlate ? GeneralWinXlate(s) : s;
}
