#pragma once
// Helpers that stand in for the Windows services the program was designed around: version data
// (with the "--version" override and "external.res"), special folders, the Windows environment
// variables kept in stored values, safe file names, posting a message event once, keeping a form
// on its monitor and regions made from bitmaps. The parts that need processes or files of the
// system are in platform/SystemHelpers.h.
#include <array>
#include <functional>

#include <QEvent>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>

// ---- Version information -------------------------------------------------------------------

// Reads the "--version" override from the parameter list and "external.res" from the program's
// folder. Runs by itself on first use; call again after the parameter list changed.
void InitVersionInfo();
// A value of the program's version data ("CompanyName", "ProductName", "FileVersion",
// "ProductVersion", "FileDescription", "InternalName", "OriginalFilename", "LegalCopyright",
// "Comments"; case ignored). A non-empty value of "external.res" wins. Values are texts as shown:
// where one becomes part of a path, the caller makes it a SafeFileName. "" when unknown.
QString GetVersionInfoString(const QString &name);
// The file version as text: "1" major; "11" (and any other) major.minor; "111" adds the release;
// "1111" release and build; "112" release*256+build. The "--version" override counts unless
// fromFile is true.
QString ProgramVersionText(const QString &format, bool fromFile = false);
// The four numbers of a version text: each skips non-digits and runs to the next "."; a missing
// or unreadable number is 0.
std::array<int, 4> ParseVersionNumbers(const QString &text);

// ---- Folders and texts ---------------------------------------------------------------------

// The shell folder numbers the program asks for.
enum : int {
    CSIDL_DESKTOP = 0x00,
    CSIDL_PERSONAL = 0x05,
    CSIDL_MYMUSIC = 0x0d,
    CSIDL_MYVIDEO = 0x0e,
    CSIDL_DESKTOPDIRECTORY = 0x10,
    CSIDL_APPDATA = 0x1a,
    CSIDL_LOCAL_APPDATA = 0x1c,
    CSIDL_COMMON_APPDATA = 0x23,
    CSIDL_MYPICTURES = 0x27,
    CSIDL_PROFILE = 0x28,
    CSIDL_COMMON_DOCUMENTS = 0x2e,
    CSIDL_COMMON_PICTURES = 0x36,
};
// The Linux folder for a shell folder number (flag bits above 0xFF are ignored); "" for numbers
// without a Linux counterpart and for paths too long for the system.
QString GetSpecialFolderPath(int csidl);

// The value of a Windows environment variable as the program sees it: the process environment
// when the variable is set there, else the Linux folder that stands for it (APPDATA and
// LOCALAPPDATA: the data root; PUBLIC: the public folder; PROGRAMDATA and ALLUSERSPROFILE: common
// data; USERPROFILE and HOMEPATH: $HOME; TEMP and TMP: the temp folder). Names ignore case, as on
// Windows. isSet tells whether there was a value at all.
QString WindowsVariable(const QString &name, bool *isSet = nullptr);
// The names of the variables the table above answers, in its order.
QStringList WindowsVariableNames();
// Replaces each %NAME% by WindowsVariable(NAME) ("" when unknown; "%%" disappears); a lone "%"
// stays. The scan resumes after the inserted value: a "%" inside a value is never read as the
// start of a name. Expansion stops (leaving the rest as it is) after kMaxExpansions replacements
// or kMaxExpandedLength characters.
QString ExpandEnvironmentVars(const QString &text);
inline constexpr int kMaxExpansions = 1000;
inline constexpr int kMaxExpandedLength = 32767;

// The one rule for a file name made from text a user typed or pasted (a session title, a
// presentation's name, a caption): it holds no control characters (C0 and C1 controls, DEL, the
// line and paragraph separators: a pasted line break, a tab). Every maker of such names asks it.
bool IsFileNameControl(QChar c);
// A report's or an attachment's name from a title: each run of control characters becomes one
// blank (a title pasted over two lines keeps its words apart); nothing else changes.
QString FileNameText(const QString &text);
// A file name made from any text (presentation files): control characters and > < : " ' / \ | ?
// * . are dropped, trailing blanks removed; "" becomes "filename"; the device names CON, PRN, AUX,
// NUL, COMx and LPTx get the prefix "S".
QString SafeFileName(const QString &text);
// The longest start of text whose UTF-8 fits in maxBytes, made of whole characters (a surrogate
// pair is one): a file system takes 255 bytes a name, which SafeFileName keeps to.
QString CapUtf8Bytes(const QString &text, int maxBytes);

// ---- Message events ------------------------------------------------------------------------

// A window message of the program's own: an event of type QEvent::User + message.
class TMessageEvent : public QEvent {
public:
    TMessageEvent(int message, qintptr wParam, qintptr lParam)
        : QEvent(Type(QEvent::User + message)), WParam(wParam), LParam(lParam) {}
    int Message() const { return int(type()) - int(QEvent::User); }
    qintptr WParam;
    qintptr LParam;
};
// Removes every posted message event of that number for the receiver, then posts a new one.
bool PostUniqueMessage(QObject *receiver, int message, qintptr wParam = 0, qintptr lParam = 0);

// ---- Screens and bitmaps -------------------------------------------------------------------

// The index of the monitor nearest a rectangle (the largest overlap, else the shortest distance);
// -1 for no monitors.
int MonitorNearestRect(const QRect &rect, const QList<QRect> &monitors);
// The form's bounds moved onto the monitor nearest it: right and bottom edges pulled in first,
// then left and top edges (which win). Monitor bounds, not work areas.
QRect KeepFormOnScreen(const QRect &form, const QList<QRect> &monitors);

// Makes a black-and-white mask in place: pixels of colour become black with flag bit 0, else
// white; with flags above 1 every other pixel becomes the opposite.
void BitmapColorToMask(QImage &bitmap, QRgb colour, int flags);
// The region of the black pixels (RGB 0, alpha ignored); empty when there is none.
QRegion BitmapToRegion(const QImage &bitmap);

// ---- Restart arguments and translation -----------------------------------------------------

// Adds a text to, or removes it from, the arguments the next restart appends.
void AddRestartArg(const QString &text, bool add);
// The arguments the next restart appends (the restart clears them). These may be called from any
// thread.
QStringList RestartArgs();
// The arguments, cleared in the same step, so none added meanwhile is lost.
QStringList TakeRestartArgs();
void ClearRestartArgs();

// Text translation used by helpers that show texts; set by the main form to its translator.
extern std::function<QString(const QString &)> GeneralWinXlate;
// GeneralWinXlate(s) when it is set, else s.
QString WinXlate(const QString &s);
