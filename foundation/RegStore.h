#pragma once
// The settings store that stands in for the Windows registry: a tree of keys holding typed values
// (string, expandable string, 32-bit number, binary), kept in one text file per hive. Key and
// value names compare without regard to ASCII case but keep the spelling they were created with.
//
// File format (UTF-8, LF line ends; CR LF is read too):
//
//     Plendo Settings 1
//     ; a comment
//     [Software\Plendo\Plendo\V5]
//     "LastUser"="Dr. A \"Quoted\" B"
//     "Width"=dword:000003e8
//     "Maximized"=hex:01
//     "Folder"=expand:"%APPDATA%\\PlendoV5"
//
// The first line names the format. A "[path]" line starts a key (path parts separated by "\");
// the value lines below it belong to that key; a key without values is kept as an empty section.
// Texts and names are in double quotes, with the escapes \\ \" \n \r \t and \xHH for other
// control characters. Numbers are 8 hexadecimal digits; binary data is hexadecimal bytes
// separated by commas ("hex:" alone is an empty value). Blank lines are ignored.
//
// A file edited by hand may hold lines the reader does not understand (a "C:\Users" with single
// backslashes, an unquoted name, "dword:-1"). Such a line is skipped, not the whole file: it is kept
// as it stands, with the key above it, and written back unchanged, until the program stores a
// value of the name it begins with. Comment lines (";" or "#") are kept the same way. Only a file
// without the first line cannot be read at all. The bytes are read as every text file of the
// program is (TextFile.h): UTF-8 when valid, else windows-1252.
//
// Writers take the file's lock (<file>.lock), read the file again, apply their change, write a new
// file and rename it over the old one, so two processes writing at once lose nothing.
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

enum class TRegDataType { rdString, rdExpandString, rdInteger, rdBinary };

struct TRegValue {
    TRegDataType Type = TRegDataType::rdString;
    QString Text;      // rdString, rdExpandString
    quint32 Number = 0; // rdInteger
    QByteArray Data;   // rdBinary

    static TRegValue String(const QString &s) { return {TRegDataType::rdString, s, 0, {}}; }
    static TRegValue Integer(quint32 n) { return {TRegDataType::rdInteger, {}, n, {}}; }
    static TRegValue Binary(const QByteArray &b) { return {TRegDataType::rdBinary, {}, 0, b}; }
    bool operator==(const TRegValue &o) const = default;
};

// Names of keys and values compare with the case of ASCII letters ignored (as every stored name).
bool SameRegName(const QString &a, const QString &b);
// A key path split into its parts: "\" separators, empty parts dropped.
QStringList SplitRegPath(const QString &path);

// A line of the file kept as it was read: a comment or a line that could not be read.
struct TRegRawLine {
    QByteArray Line;
    QString ValueName; // the value it stands for, when its name could be read
    bool operator==(const TRegRawLine &o) const = default;
};

class TRegKeyNode {
public:
    QString Name;
    QList<std::pair<QString, TRegValue>> Values;
    std::vector<std::unique_ptr<TRegKeyNode>> Keys;
    // Lines below this key's "[path]" line (for the root: before the first key) that were kept.
    QList<TRegRawLine> RawLines;

    TRegKeyNode() = default;
    explicit TRegKeyNode(QString name) : Name(std::move(name)) {}
    std::unique_ptr<TRegKeyNode> Clone() const;

    TRegKeyNode *Child(const QString &name) const;
    TRegKeyNode *AddChild(const QString &name); // the existing child, or a new one
    // The key at a path below this one; with create, missing keys are made. nullptr when absent.
    TRegKeyNode *Find(const QStringList &path, bool create = false);
    const TRegKeyNode *Find(const QStringList &path) const;
    // Removes a child with everything below it; the removed key, or nullptr.
    std::unique_ptr<TRegKeyNode> TakeChild(const QString &name);

    const TRegValue *Value(const QString &name) const;
    // Sets a value; an existing value keeps its name's spelling. True when something changed. A
    // kept unreadable line of that name is replaced by it.
    bool SetValue(const QString &name, const TRegValue &value);
    // Deletes the value and any kept unreadable line of that name.
    bool DeleteValue(const QString &name);
    QStringList ValueNames() const;
    QStringList KeyNames() const;
};

// The text of a tree in the file format above, and back. Parse returns false (and leaves root
// empty) for a text that is not a settings file at all; lines it could not read are kept in the
// tree and, with unreadLines, listed as "line <n>: <text>".
QByteArray FormatRegFile(const TRegKeyNode &root);
bool ParseRegFile(const QByteArray &bytes, TRegKeyNode &root, QString *error = nullptr,
                  QStringList *unreadLines = nullptr);

// How the user is told that a settings file could not be read at all and was set aside. The
// program installs a handler that shows the message; without one it is printed to stderr. Either
// way it is also logged.
void SetRegUserNotice(std::function<void(const QString &message)> notice);

// One hive file.
class TRegHive {
public:
    enum class State { Missing, Loaded, Unreadable, Corrupt };

    TRegHive(QString fileName, bool readOnly);
    const QString &FileName() const { return fFileName; }
    // Reads the file again; a missing file is an empty hive.
    State Reload();
    State LastState() const { return fState; }
    const TRegKeyNode &Root() const { return *fRoot; }
    // True when changes may be written: not a read-only hive and the file, when it exists, can
    // be read (a file we cannot read is never replaced).
    bool Writable() const;
    // Under the file's lock: reads the file again, runs change on the fresh tree and, when it
    // reports a change, writes the file (a temporary file renamed over it, mode 0600). A file that
    // is not in the format is kept as "<file>.bad" first. False when nothing could be written.
    // With keep, a write the file system refuses (full, read-only) does not lose the change: it
    // stays in this hive's tree as pending (false is still returned), goes into the file with the
    // next write that succeeds, and a close sets it aside (SetAsidePending) if none does. Without,
    // a refused change is dropped (pending ones stay as they were).
    bool Change(const std::function<bool(TRegKeyNode &root)> &change, bool keep = false);
    // Whether changes wait for a write.
    bool Pending() const { return !fPending.empty(); }

    // The close's last chance for pending changes: written to the file if it can be written now,
    // else the whole tree as this hive holds it goes into a set-aside file (UnsavedData.h,
    // "*.reg"). Returns the set-aside file ("" when nothing was set aside; error says why when
    // something should have been); untilLogout: it lies in the runtime folder.
    QString SetAsidePending(bool &untilLogout, QString &error);
    // Takes in what a close set aside for this file: the last one written replaces the tree (it
    // was the whole tree as that run held it) and is written to the file; the set-aside files go
    // once the file is written (or a later set-aside holds them). Returns the file taken in.
    QString TakeInSetAside();

    // One change of a value or key, as a write that failed leaves it pending.
    struct TPendingChange {
        enum Kind { SetValue, DeleteValue, MakeKey, DeleteKey } kind;
        QStringList path;
        QString name;
        TRegValue value;
    };
    // What turns before into after, in an order that can be applied to before.
    static std::vector<TPendingChange> Difference(const TRegKeyNode &before, const TRegKeyNode &after);
    static void Apply(TRegKeyNode &root, const std::vector<TPendingChange> &changes);

private:
    State load(TRegKeyNode &root) const;
    // Keeps the tree as the one in effect, its difference from the file pending; false.
    bool KeepPending(std::unique_ptr<TRegKeyNode> wanted);
    void DeleteTakenIn();

    QString fFileName;
    bool fReadOnly;
    State fState = State::Missing;
    std::unique_ptr<TRegKeyNode> fRoot;
    std::vector<TPendingChange> fPending;
    QStringList fTakenIn; // set-aside files taken in, to go once the file is written
};
