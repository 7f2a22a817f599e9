/*
 * Keeps settings in a text file as a tree of keys, each with typed named values. ParseRegFile
 * turns the file's bytes into a TRegKeyNode tree, and FormatRegFile writes that tree back out;
 * lines the parser cannot read are kept as raw lines so they survive a rewrite. TRegHive wraps one
 * file. Each Change rereads the file under a lock file, applies any changes still waiting, then
 * the caller's change, and writes the result through a save file. When a write fails and keep is
 * asked, the steps from the file's content to the wanted tree wait as pending changes; at close
 * they can be set aside in a separate file that the next start takes in.
 */
#include "RegStore.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>

#include "AsciiCase.h"
#include "Folders.h"
#include "PlacedFile.h"
#include "SaveFile.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "TextFile.h"
#include "UnsavedData.h"

namespace {

// The first line that is neither blank nor a comment must equal this text; FormatRegFile writes
// it, then a blank line.
const QByteArray kHeader = "Plendo Settings 1";

// Writes text as UTF-8 between double quotes. Backslash, quote, \n, \r and \t get letter escapes;
// other control bytes and 0x7F become \x with two lowercase hex digits (0x1B gives \x1b). Bytes
// from 0x80 up pass unchanged, so multibyte characters stay whole. readQuoted reverses every
// escape.
void appendQuoted(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += QByteArray::number(c, 16).rightJustified(2, '0');
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Key names in a "[path]" line: "\" is the separator, so control characters and "%" are
// written as %XX instead of backslash escapes.
QByteArray encodeKeyName(const QString &name)
{
    QByteArray out;
    for (const char ch : name.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" is escaped too, so decodeKeyPath can tell an escape from a literal: a key named
        // "50%" is written as "50%25".
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += QByteArray::number(c, 16).rightJustified(2, '0');
        } else {
            out += ch;
        }
    }
    return out;
}

// Turns each %XX back into a byte, then splits the UTF-8 text at "\" into key names. It returns
// false when a "%" is not followed by two hex digits, and the caller then keeps the whole "[...]"
// line unread.
bool decodeKeyPath(const QByteArray &raw, QStringList &parts)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%') {
            bool ok = false;
            const int v = raw.mid(i + 1, 2).toInt(&ok, 16);
            // The ok check alone would accept "%4" at the end, because mid gives just "4". The
            // length test demands both digits.
            if (!ok || i + 2 >= raw.size())
                return false;
            bytes += char(v);
            i += 2;
        } else {
            bytes += raw[i];
        }
    }
    parts = SplitRegPath(QString::fromUtf8(bytes));
    return true;
}

// Reads a quoted text at pos (which must hold the opening quote); pos ends after the closing quote.
bool readQuoted(const QByteArray &line, qsizetype &pos, QString &text)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    QByteArray bytes;
    // Bytes are gathered raw and decoded as UTF-8 only at the closing quote, so \xHH escapes and
    // multibyte characters end up in one byte string.
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            text = QString::fromUtf8(bytes);
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A backslash as the last byte, an unknown escape letter or a short \x escape fails the
        // whole read. So does a text with no closing quote.
        if (++pos >= line.size())
            return false;
        switch (line[pos]) {
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'x': {
            bool ok = false;
            const int v = line.mid(pos + 1, 2).toInt(&ok, 16);
            if (!ok || pos + 2 >= line.size())
                return false;
            bytes += char(v);
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Reads what follows "=". A quoted text is a string, "expand:" plus a quoted text is an expandable
// string, "dword:" takes up to eight hex digits, and "hex:" takes a comma list of one- or
// two-digit bytes. Any other form returns false.
bool parseValue(const QByteArray &data, TRegValue &value)
{
    qsizetype pos = 0;
    if (data.startsWith('"')) {
        value = TRegValue::String({});
        // Requiring pos to reach the end rejects trailing bytes, as in "\"a\" x".
        return readQuoted(data, pos, value.Text) && pos == data.size();
    }
    if (data.startsWith("expand:")) {
        value = TRegValue::String({});
        value.Type = TRegDataType::rdExpandString;
        pos = 7;
        return readQuoted(data, pos, value.Text) && pos == data.size();
    }
    if (data.startsWith("dword:")) {
        const QByteArray digits = data.mid(6).trimmed();
        bool ok = false;
        const quint32 n = digits.toUInt(&ok, 16);
        value = TRegValue::Integer(n);
        // The eight-digit limit also rejects a nine-digit form such as 000000001, although toUInt
        // reads it. On failure the caller drops the value, so it does not matter that it was
        // already set.
        return ok && digits.size() <= 8;
    }
    if (data.startsWith("hex:")) {
        value = TRegValue::Binary({});
        const QByteArray list = data.mid(4).trimmed();
        // A bare "hex:" gives an empty binary value, which is what formatKey writes for empty
        // Data.
        if (list.isEmpty())
            return true;
        for (const QByteArray &b : list.split(',')) {
            bool ok = false;
            const QByteArray t = b.trimmed();
            const uint v = t.toUInt(&ok, 16);
            // "hex:0a,ff" gives two bytes. "hex:100" fails on its length, and "hex:0a,,ff" fails
            // because the empty item does not parse.
            if (!ok || t.size() > 2)
                return false;
            value.Data += char(v);
        }
        return true;
    }
    return false;
}

// Writes one key, then its children depth first. The root's raw lines (comments and lines before
// any key line) come first. A "[path]" section is written when the key has values, or when a
// non-root key has no children or has raw lines. A key with only children gets no section, because
// the children's paths create it again on reading. Root values go under "[]", which reads back as
// the root.
void formatKey(QByteArray &out, const TRegKeyNode &key, const QByteArray &path, bool isRoot)
{
    if (isRoot && !key.RawLines.isEmpty()) {
        for (const TRegRawLine &raw : key.RawLines)
            out += raw.Line + '\n';
        out += '\n';
    }
    if (!key.Values.isEmpty() || (!isRoot && (key.Keys.empty() || !key.RawLines.isEmpty()))) {
        out += '[' + path + "]\n";
        for (const auto &[name, v] : key.Values) {
            appendQuoted(out, name);
            out += '=';
            switch (v.Type) {
            case TRegDataType::rdString:
                appendQuoted(out, v.Text);
                break;
            case TRegDataType::rdExpandString:
                out += "expand:";
                appendQuoted(out, v.Text);
                break;
            case TRegDataType::rdInteger:
                // Always eight lowercase hex digits: 255 gives dword:000000ff, which parseValue
                // accepts.
                out += "dword:" + QByteArray::number(v.Number, 16).rightJustified(8, '0');
                break;
            case TRegDataType::rdBinary: {
                out += "hex:";
                // Bytes 0x0A and 0xFF give "0a,ff", the list form parseValue reads.
                QByteArray hex = v.Data.toHex(',');
                out += hex;
                break;
            }
            }
            out += '\n';
        }
        // A non-root key's raw lines follow its values, so on reading they fall under the same
        // section again.
        if (!isRoot)
            for (const TRegRawLine &raw : key.RawLines)
                out += raw.Line + '\n';
        out += '\n';
    }
    for (const auto &child : key.Keys) {
        // The root's children take only their own encoded name; deeper keys join their parent's
        // path with "\".
        const QByteArray childPath = isRoot ? encodeKeyName(child->Name) : path + '\\' + encodeKeyName(child->Name);
        formatKey(out, *child, childPath, false);
    }
}

} // namespace

// Every lookup of a key or value name below goes through this comparison.
bool SameRegName(const QString &a, const QString &b)
{
    return AsciiEqualText(a, b);
}

QStringList SplitRegPath(const QString &path)
{
    // Leading, trailing and doubled backslashes give no empty names: "\a\\b\" gives a and b.
    return path.split(u'\\', Qt::SkipEmptyParts);
}

// ---- TRegKeyNode ----------------------------------------------------------------------------

std::unique_ptr<TRegKeyNode> TRegKeyNode::Clone() const
{
    // A deep copy: values and raw lines are copied and each child is cloned in turn, so the copy
    // shares no node with the original.
    auto copy = std::make_unique<TRegKeyNode>(Name);
    copy->Values = Values;
    copy->RawLines = RawLines;
    for (const auto &k : Keys)
        copy->Keys.push_back(k->Clone());
    return copy;
}

// A linear search; the first child whose name matches wins.
TRegKeyNode *TRegKeyNode::Child(const QString &name) const
{
    for (const auto &k : Keys)
        if (SameRegName(k->Name, name))
            return k.get();
    return nullptr;
}

TRegKeyNode *TRegKeyNode::AddChild(const QString &name)
{
    // An existing child of that name is returned, so this path never adds a second key of one name
    // under a parent.
    if (TRegKeyNode *k = Child(name))
        return k;
    Keys.push_back(std::make_unique<TRegKeyNode>(name));
    return Keys.back().get();
}

// Walks path from this key. With create, missing keys are added and the result is never null;
// without it, any missing part gives null. An empty path gives this key.
TRegKeyNode *TRegKeyNode::Find(const QStringList &path, bool create)
{
    TRegKeyNode *k = this;
    for (const QString &part : path) {
        TRegKeyNode *next = k->Child(part);
        if (!next) {
            if (!create)
                return nullptr;
            next = k->AddChild(part);
        }
        k = next;
    }
    return k;
}

const TRegKeyNode *TRegKeyNode::Find(const QStringList &path) const
{
    const TRegKeyNode *k = this;
    for (const QString &part : path) {
        k = k->Child(part);
        if (!k)
            return nullptr;
    }
    return k;
}

// Removes the first matching child and hands over its ownership; null when there is none.
std::unique_ptr<TRegKeyNode> TRegKeyNode::TakeChild(const QString &name)
{
    for (auto it = Keys.begin(); it != Keys.end(); ++it) {
        if (SameRegName((*it)->Name, name)) {
            std::unique_ptr<TRegKeyNode> k = std::move(*it);
            Keys.erase(it);
            return k;
        }
    }
    return nullptr;
}

const TRegValue *TRegKeyNode::Value(const QString &name) const
{
    for (const auto &[n, v] : Values)
        if (SameRegName(n, name))
            return &v;
    return nullptr;
}

namespace {

bool dropRawLines(QList<TRegRawLine> &lines, const QString &name)
{
    return lines.removeIf([&](const TRegRawLine &raw) {
               // Comment lines and unreadable key lines carry a null ValueName and never match.
               // Only value lines that parseValue rejected carry a name.
               return !raw.ValueName.isNull() && SameRegName(raw.ValueName, name);
           }) > 0;
}

} // namespace

// Returns whether the key changed. It is false only when an equal value was already present and no
// raw line was dropped. An existing value keeps its position and its stored spelling of the name.
bool TRegKeyNode::SetValue(const QString &name, const TRegValue &value)
{
    // The program's value takes the place of a line of that name it could not read.
    const bool replaced = dropRawLines(RawLines, name);
    for (auto &[n, v] : Values) {
        if (SameRegName(n, name)) {
            if (v == value)
                return replaced;
            v = value;
            return true;
        }
    }
    Values.append({name, value});
    return true;
}

// True when a value or an unreadable line of that name went. Only the first matching value is
// removed; SetValue never adds a second one.
bool TRegKeyNode::DeleteValue(const QString &name)
{
    const bool dropped = dropRawLines(RawLines, name);
    for (qsizetype i = 0; i < Values.size(); ++i) {
        if (SameRegName(Values[i].first, name)) {
            Values.removeAt(i);
            return true;
        }
    }
    return dropped;
}

QStringList TRegKeyNode::ValueNames() const
{
    QStringList names;
    for (const auto &[n, v] : Values)
        names.append(n);
    return names;
}

QStringList TRegKeyNode::KeyNames() const
{
    QStringList names;
    for (const auto &k : Keys)
        names.append(k->Name);
    return names;
}

// ---- File format ----------------------------------------------------------------------------

QByteArray FormatRegFile(const TRegKeyNode &root)
{
    QByteArray out = kHeader + "\n\n";
    formatKey(out, root, QByteArray(), true);
    return out;
}

// Clears root, then reads line by line. Blank lines are skipped, comment lines are kept, the
// header must come first, "[path]" selects a key (creating it), and a quoted name followed by "="
// sets a value. Lines it cannot read are kept raw and listed as "line N: text". It returns false
// only for a missing or wrong header, with root and unreadLines cleared.
bool ParseRegFile(const QByteArray &bytes, TRegKeyNode &root, QString *error, QStringList *unreadLines)
{
    root = TRegKeyNode();
    // Hand-edited files come in the editor's encoding; the parser below reads UTF-8.
    const QByteArray text = DecodeText(bytes).toUtf8();
    const QList<QByteArray> lines = text.split('\n');
    bool headerSeen = false;
    TRegKeyNode *current = nullptr;
    // After a key line that cannot be read, its values belong to no key we know: they are kept
    // with it, unread, so they cannot land in the key above.
    bool inUnreadKey = false;
    // Raw lines go to the current key, or to the root before the first key line, so FormatRegFile
    // writes them back in the same part of the file.
    auto keep = [&](const QByteArray &line, const QString &valueName = QString()) {
        (current ? current : &root)->RawLines.append({line, valueName});
    };
    auto keepUnread = [&](int lineNo, const QByteArray &line, const QString &valueName = QString()) {
        keep(line, valueName);
        if (unreadLines)
            unreadLines->append(QStringLiteral("line %1: %2").arg(lineNo).arg(QString::fromUtf8(line)));
    };
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray rawLine = lines[i];
        // Handles files with CRLF line ends.
        if (rawLine.endsWith('\r'))
            rawLine.chop(1);
        // Every item of a line is delimited, so blanks around it (a file edited by hand) mean nothing.
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(';') || line.startsWith('#')) {
            // The untrimmed line is kept, so its indentation is written back as it was.
            keep(rawLine);
            continue;
        }
        if (!headerSeen) {
            // A comment line before the header is allowed. A file whose first other line is "[a]"
            // fails at that line.
            if (line != kHeader) {
                if (error)
                    *error = QStringLiteral("line %1: not a settings file").arg(i + 1);
                root = TRegKeyNode();
                if (unreadLines)
                    unreadLines->clear();
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (line.startsWith('[')) {
            // The last "]" closes the path, so a key name may itself contain "]". Any text after
            // it other than blanks makes the line unreadable.
            const qsizetype close = line.lastIndexOf(']');
            QStringList parts;
            if (close < 0 || !line.mid(close + 1).trimmed().isEmpty() || !decodeKeyPath(line.mid(1, close - 1), parts)) {
                keepUnread(i + 1, rawLine);
                inUnreadKey = true;
                continue;
            }
            // Repeated sections for one path merge into the same key.
            current = root.Find(parts, true);
            inUnreadKey = false;
            continue;
        }
        if (inUnreadKey) {
            keepUnread(i + 1, rawLine);
            continue;
        }
        qsizetype pos = 0;
        QString name;
        // "=" must follow the closing quote at once: "\"a\" = dword:1" is kept unread. So is any
        // value line that comes before the first key line.
        if (!current || !readQuoted(line, pos, name) || pos >= line.size() || line[pos] != '=') {
            keepUnread(i + 1, rawLine);
            continue;
        }
        TRegValue value;
        if (!parseValue(line.mid(pos + 1), value)) {
            // The name is kept with the line, so a later SetValue or DeleteValue of that name
            // replaces it (dropRawLines).
            keepUnread(i + 1, rawLine, name);
            continue;
        }
        // When a name repeats within one key, the later line wins.
        current->SetValue(name, value);
    }
    return true;
}

namespace {

std::mutex gNoticeMutex;
// Guarded by gNoticeMutex. tellUser copies it under the lock and calls the copy outside, so a
// notice may itself call SetRegUserNotice.
std::function<void(const QString &)> gNotice;

// The file is read again at every opening and every write: each unreadable line is logged once.
bool firstReport(const QString &what)
{
    static std::mutex mutex;
    static QSet<QString> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.contains(what))
        return false;
    reported.insert(what);
    return true;
}

// Every message is logged. The user sees it through the installed notice or, without one, on
// standard error.
void tellUser(const QString &message)
{
    WriteLog(QStringLiteral("RegConfig: ") + message);
    std::function<void(const QString &)> notice;
    {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        notice = gNotice;
    }
    if (notice)
        notice(message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

// An empty function sends later messages to standard error.
void SetRegUserNotice(std::function<void(const QString &message)> notice)
{
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    gNotice = std::move(notice);
}

// ---- TRegHive -------------------------------------------------------------------------------

TRegHive::TRegHive(QString fileName, bool readOnly)
    : fFileName(std::move(fileName)), fReadOnly(readOnly), fRoot(std::make_unique<TRegKeyNode>())
{
}

// Fills root without touching the hive's own state. The result is Missing for no file, Unreadable
// for a file that exists but cannot be used, Corrupt for a wrong header, and otherwise Loaded,
// with unreadable lines kept raw. A Failed status is reported to no one; other unusable statuses
// are told to the user once per file.
TRegHive::State TRegHive::load(TRegKeyNode &root) const
{
    root = TRegKeyNode();
    // Read as every data file is: a FIFO or a link to a device under the name must neither block
    // the start nor flood it, and a folder is no settings file. Such a file is left as it is.
    TPlacedFile file = ReadPlacedFile(fFileName);
    if (file.status == TPlacedStatus::Missing)
        return State::Missing;
    if (file.status != TPlacedStatus::Ok) {
        if (file.status != TPlacedStatus::Failed && firstReport(fFileName + QStringLiteral("\nnot usable")))
            tellUser(QStringLiteral("The settings file \"%1\" cannot be used: %2 It is left as it is; "
                                    "settings changed in this session are not saved.")
                         .arg(fFileName, file.error));
        return State::Unreadable;
    }
    const QByteArray bytes = std::move(file.bytes);
    QString error;
    QStringList unread;
    if (!ParseRegFile(bytes, root, &error, &unread)) {
        WriteLog(QStringLiteral("RegConfig: ") + fFileName + QStringLiteral(" is not a settings file (") + error + u')');
        return State::Corrupt;
    }
    for (const QString &line : unread) {
        // By its text: writing the file back may move it to another line number.
        if (!firstReport(fFileName + u'\n' + line.section(QStringLiteral(": "), 1)))
            continue;
        WriteLog(QStringLiteral("RegConfig: ") + fFileName + QStringLiteral(" ") + line +
                 QStringLiteral(" cannot be read; it is kept as it is"));
    }
    return State::Loaded;
}

TRegHive::State TRegHive::Reload()
{
    // The new tree is swapped in whatever the state; for a missing or unusable file it is empty.
    auto fresh = std::make_unique<TRegKeyNode>();
    fState = load(*fresh);
    fRoot = std::move(fresh);
    return fState;
}

bool TRegHive::Writable() const
{
    // A Missing or Corrupt file still counts as writable, since Change can create or replace it.
    return !fReadOnly && fState != State::Unreadable;
}

// Every change rereads the file under the lock, so edits another process made since the last read
// are kept. change returns whether it altered the tree. Change returns true when the file holds
// the result or nothing needed writing, and false otherwise, including when the change only waits
// as pending.
bool TRegHive::Change(const std::function<bool(TRegKeyNode &root)> &change, bool keep)
{
    // A read-only hive or one without a file name takes no change.
    if (fReadOnly || fFileName.isEmpty())
        return false;
    const QString folder = QFileInfo(fFileName).absolutePath();
    if (!folders::MakePrivateFolder(folder))
        return false;
    // A FIFO or a device under the lock's names would hang QLockFile like one under the file's own
    // name (PlacedLockNotRegular).
    const QString lockName = fFileName + QStringLiteral(".lock");
    if (const QString odd = PlacedLockNotRegular(lockName); !odd.isEmpty()) {
        WriteLog(QStringLiteral("RegConfig: ") + odd + QStringLiteral(" is not a regular file; ") + fFileName +
                 QStringLiteral(" is not written"));
        return false;
    }
    QLockFile lock(lockName);
    // Waits up to 10000 ms for the lock.
    if (!lock.tryLock(10000)) {
        WriteLog(QStringLiteral("RegConfig: cannot lock ") + fFileName);
        // A folder that takes no lock file (read-only) takes no settings file either: a value
        // kept waits as one a full disk refused does. A lock another process holds is no refusal.
        if (!keep || lock.error() == QLockFile::LockFailedError)
            return false;
        // Without the lock the file is only read, never written: pending changes and the new one
        // are merged into what it holds and wait for a later write.
        auto fresh = std::make_unique<TRegKeyNode>();
        if (load(*fresh) == State::Unreadable)
            return false;
        Apply(*fresh, fPending);
        change(*fresh);
        return KeepPending(std::move(fresh));
    }
    auto fresh = std::make_unique<TRegKeyNode>();
    State state = load(*fresh);
    if (state == State::Unreadable) {
        // Recording Unreadable makes Writable false; the file is left untouched.
        fState = state;
        return false;
    }
    if (state == State::Corrupt) {
        // Keep what we could not read; the settings start again from nothing.
        const QString bad = KeepAsBadFile(fFileName);
        if (bad.isEmpty())
            return false;
        tellUser(QStringLiteral("The settings file \"%1\" could not be read. It was kept as \"%2\"; "
                                "the settings start again from their defaults.")
                     .arg(fFileName, bad));
    }
    // Changes an earlier write could not store come first: the file has not got them yet.
    const bool pending = !fPending.empty();
    Apply(*fresh, fPending);
    // Setting a value to what it already is returns false, and with nothing pending the file is
    // not rewritten. A Corrupt state is recorded as Missing, since the tree in use now starts from
    // nothing.
    if (!change(*fresh) && !pending) {
        fRoot = std::move(fresh);
        fState = state == State::Corrupt ? State::Missing : state;
        return true;
    }
    const auto keepPending = [&](const QString &reason) {
        WriteLog(QStringLiteral("RegConfig: cannot write ") + fFileName + QStringLiteral(": ") + reason);
        // Without keep, a failed write is only logged: the change is dropped and fRoot stays as it
        // was.
        return keep && KeepPending(std::move(fresh));
    };
    TSaveFile f(fFileName);
    if (!f.open(QIODevice::WriteOnly))
        return keepPending(f.Reason());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = FormatRegFile(*fresh);
    // A short write is never renamed over the settings.
    if (f.write(bytes) != bytes.size() || !f.Commit())
        return keepPending(f.Reason());
    // The pending changes are now in the file. Set-aside files that were taken in are deleted only
    // after this successful write, so their content is never gone before it is stored.
    fPending.clear();
    fRoot = std::move(fresh);
    fState = State::Loaded;
    DeleteTakenIn();
    return true;
}

// Makes wanted the tree in use and records, as pending, the steps from the file's current content
// to it; the next Change applies them to a fresh read. A Corrupt file counts as empty, so every
// wanted value waits. It always returns false, so the caller learns that nothing was written.
bool TRegHive::KeepPending(std::unique_ptr<TRegKeyNode> wanted)
{
    WriteLog(QStringLiteral("RegConfig: the change is kept for a later write of ") + fFileName);
    // What the file holds now, against what it should hold.
    TRegKeyNode onDisk;
    if (load(onDisk) == State::Corrupt)
        onDisk = TRegKeyNode();
    fPending = Difference(onDisk, *wanted);
    fRoot = std::move(wanted);
    fState = State::Loaded;
    return false;
}

void TRegHive::DeleteTakenIn()
{
    // A file that is already gone is no error, and the list is cleared even when a removal fails.
    for (const QString &path : std::as_const(fTakenIn))
        if (!QFile::remove(path) && QFileInfo::exists(path))
            WriteLog(QStringLiteral("RegConfig: cannot delete ") + path);
    fTakenIn.clear();
}

namespace {

// Order: values set or changed, values deleted, then each key of after (MakeKey when new, then its
// contents against an empty key), then keys that are gone. For before {a=1, [k]} and after {a=2,
// [m] x=1}: SetValue a, MakeKey m, SetValue m\x, DeleteKey k.
void DifferenceBelow(const TRegKeyNode &before, const TRegKeyNode &after, const QStringList &path,
                     std::vector<TRegHive::TPendingChange> &out)
{
    using C = TRegHive::TPendingChange;
    for (const auto &[name, value] : after.Values)
        if (const TRegValue *old = before.Value(name); !old || !(*old == value))
            out.push_back({C::SetValue, path, name, value});
    for (const auto &[name, value] : before.Values)
        if (!after.Value(name))
            out.push_back({C::DeleteValue, path, name, {}});
    for (const auto &key : after.Keys) {
        const TRegKeyNode *old = before.Child(key->Name);
        if (!old)
            out.push_back({C::MakeKey, path, key->Name, {}});
        const TRegKeyNode empty;
        DifferenceBelow(old ? *old : empty, *key, path + QStringList{key->Name}, out);
    }
    for (const auto &key : before.Keys)
        if (!after.Child(key->Name))
            out.push_back({C::DeleteKey, path, key->Name, {}});
}

} // namespace

std::vector<TRegHive::TPendingChange> TRegHive::Difference(const TRegKeyNode &before, const TRegKeyNode &after)
{
    std::vector<TPendingChange> out;
    DifferenceBelow(before, after, {}, out);
    return out;
}

void TRegHive::Apply(TRegKeyNode &root, const std::vector<TPendingChange> &changes)
{
    for (const TPendingChange &c : changes) {
        // Find creates missing parent keys, so a change below a key that was deleted from the file
        // meanwhile creates that key again.
        TRegKeyNode *key = root.Find(c.path, true);
        switch (c.kind) {
        case TPendingChange::SetValue: key->SetValue(c.name, c.value); break;
        case TPendingChange::DeleteValue: key->DeleteValue(c.name); break;
        case TPendingChange::MakeKey: key->AddChild(c.name); break;
        case TPendingChange::DeleteKey: key->TakeChild(c.name); break;
        }
    }
}

// Called at close. A no-op Change first tries once more to write the pending changes. Only if that
// fails is the whole current tree written through unsaved::Write. It returns that file's path, or
// "" when nothing was pending, the write succeeded or no place took the file. untilLogout tells
// whether the place lasts only for the log-in session.
QString TRegHive::SetAsidePending(bool &untilLogout, QString &error)
{
    untilLogout = false;
    if (fPending.empty() || Change([](TRegKeyNode &) { return false; }))
        return {};
    const unsaved::TKept kept = unsaved::Write(FormatRegFile(*fRoot), fFileName, QStringLiteral(".reg"), error);
    if (kept.path.isEmpty()) {
        WriteLog(QStringLiteral("RegConfig: the unsaved settings could not be kept anywhere: ") + error);
        return {};
    }
    untilLogout = kept.untilLogout;
    WriteLog(QStringLiteral("RegConfig: the unsaved settings are kept in ") + kept.path + QStringLiteral(" for the next start") +
             (kept.untilLogout ? QStringLiteral(" (the runtime folder: until the end of the log-in session)") : QString()));
    // The new file holds what the earlier ones held.
    fTakenIn.removeAll(kept.path);
    DeleteTakenIn();
    return kept.path;
}

// Tries the files unsaved::Find returns, from the last to the first. The first one that reads and
// parses replaces the whole tree through Change with keep on, and its path is returned. Without
// one, it returns "".
QString TRegHive::TakeInSetAside()
{
    if (fReadOnly || fFileName.isEmpty())
        return {};
    const QStringList found = unsaved::Find(fFileName, QStringLiteral(".reg"));
    for (qsizetype i = found.size() - 1; i >= 0; --i) {
        const TPlacedFile file = ReadPlacedFile(found[i]);
        auto kept = std::make_shared<TRegKeyNode>();
        QString why = file.error;
        if (file.status != TPlacedStatus::Ok || !ParseRegFile(file.bytes, *kept, &why)) {
            WriteLog(QStringLiteral("RegConfig: cannot take in ") + found[i] + QStringLiteral(": ") + why +
                     QStringLiteral("; left in place"));
            continue;
        }
        // The earlier ones are held by this one; one that could not be read stays.
        fTakenIn = found.mid(0, i + 1);
        WriteLog(QStringLiteral("RegConfig: the settings a close could not write are taken in from ") + found[i]);
        Change(
            [kept](TRegKeyNode &root) {
                // The set-aside tree replaces everything, including pending changes applied just
                // before; it was written from the tree in use, which already held them.
                root = std::move(*kept);
                return true;
            },
            true);
        return found[i];
    }
    return {};
}
