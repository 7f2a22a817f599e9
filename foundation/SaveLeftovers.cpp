/*
 * Finds and removes the temporary files that interrupted saves left beside their targets.
 * ReadJournal turns each journal entry into a device, inode and absolute target path.
 * RemoveSaveLeftovers then keeps only those files beside each target that have the leftover shape
 * and whose lstat matches the noted device and inode, type and owner. DropHeldOpen strikes out any
 * file a process under /proc still has open. The remaining files are removed and logged, and the
 * journal entries they settle are deleted.
 */
#include "SaveLeftovers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "GeneralLog.h"
#include "PlacedFile.h"
#include "SaveFile.h"

namespace {

// One parsed journal entry: dev and ino come from the entry's file name and target from its
// contents, and all stay zero or empty until parsed.
struct TNoted {
    QString entry;  // the journal's file
    QString target; // the file the save was to replace
    quint64 dev = 0;
    quint64 ino = 0;
};

// A file that matched its entry. It keeps the native dev_t and ino_t so that DropHeldOpen compares
// them straight to stat results, and it keeps the entry so the entry can be settled once the file
// is removed.
struct TCandidate {
    QString path;
    dev_t dev;
    ino_t ino;
    QString entry;
};

bool IsAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The journal's entries: "<device>-<inode>" holding the target's name.
std::vector<TNoted> ReadJournal()
{
    std::vector<TNoted> noted;
    const QString folder = SaveJournalFolder();
    if (folder.isEmpty())
        return noted;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString entry = folder + u'/' + name;
        bool devOk = false;
        bool inoOk = false;
        // Example: the name "2049-1234567" gives dev 2049 and ino 1234567. "2049" alone fails
        // inoOk because section 1 is empty. "1-2-3" parses but is refused by the dash count.
        TNoted n{entry, {}, name.section(u'-', 0, 0).toULongLong(&devOk), name.section(u'-', 1, 1).toULongLong(&inoOk)};
        if (!devOk || !inoOk || name.count(u'-') != 1)
            continue;
        // The journal's own entries: a regular file of one name, a path long.
        const TPlacedFile f = ReadPlacedFile(entry, 64 * 1024, TPlacedLinks::Refuse);
        // An entry that does not read back Ok is skipped and stays in the folder.
        if (f.status != TPlacedStatus::Ok)
            continue;
        n.target = QDir::cleanPath(QFile::decodeName(f.bytes));
        // An entry naming a relative path is deleted outright, unlike an unreadable one, which is
        // only skipped.
        if (!QDir::isAbsolutePath(n.target)) {
            QFile::remove(entry);
            continue;
        }
        noted.push_back(std::move(n));
    }
    return noted;
}

// Takes out of candidates every file that a process of this user holds open. A save that still
// writes (another instance started beside this one) keeps its file open until the rename.
void DropHeldOpen(std::vector<TCandidate> &candidates)
{
    // Without /proc nothing is dropped, so every candidate stays to be removed.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return;
    const uid_t me = ::getuid();
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        // Only all-digit names are process folders; "self" or "123abc" leave end short of the
        // terminating NUL.
        std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        const QByteArray folder = QByteArrayLiteral("/proc/") + entry->d_name;
        struct stat owner;
        // Root looks at every process; any other user looks only at processes it owns.
        if (::stat(folder.constData(), &owner) != 0 || (me != 0 && owner.st_uid != me))
            continue;
        const QByteArray fdFolder = folder + "/fd";
        DIR *fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat open;
            // stat, not lstat, follows the fd link to the open file itself, whose device and inode
            // are what the candidates carry.
            if (::stat((fdFolder + '/' + fd->d_name).constData(), &open) != 0)
                continue;
            std::erase_if(candidates, [&](const TCandidate &c) { return c.dev == open.st_dev && c.ino == open.st_ino; });
        }
        ::closedir(fds);
        // Once every candidate has been dropped, the remaining processes are not scanned.
        if (candidates.empty())
            break;
    }
    ::closedir(proc);
}

} // namespace

// Example: target "a.dad" (5 characters) needs a 12-character name. "a.dad.Xyzabc" passes and
// "a.dad.Xyz1bc" fails on the digit. "a.dad.backup" also passes the shape, which is why removal
// also demands the journal's inode.
bool IsSaveLeftoverOf(const QString &fileName, const QString &target)
{
    // QTemporaryFile's placeholder: six random letters of A-Z and a-z after the name and a dot.
    constexpr int kRandom = 6;
    if (target.isEmpty() || fileName.size() != target.size() + 1 + kRandom || !fileName.startsWith(target) ||
        fileName[target.size()] != u'.')
        return false;
    for (qsizetype i = target.size() + 1; i < fileName.size(); ++i)
        if (!IsAsciiLetter(fileName[i]))
            return false;
    return true;
}

QStringList RemoveSaveLeftovers(const QStringList &targets)
{
    // With an empty journal nothing else is looked at, not even the targets' folders.
    std::vector<TNoted> noted = ReadJournal();
    if (noted.empty())
        return {};
    QStringList wanted;
    // Targets are compared as SaveTargetName resolves them, not as given.
    for (const QString &target : targets)
        if (!target.isEmpty())
            wanted << SaveTargetName(target);
    std::vector<TCandidate> candidates;
    QStringList settled; // entries whose save left nothing behind
    const uid_t me = ::geteuid();
    for (const TNoted &n : noted) {
        // An empty targets list means every noted save is looked at.
        if (!targets.isEmpty() && !wanted.contains(n.target))
            continue;
        const QFileInfo info(n.target);
        const QString name = info.fileName();
        bool found = false;
        const QStringList entries = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &entry : entries) {
            if (!IsSaveLeftoverOf(entry, name))
                continue;
            const QString path = info.absolutePath() + u'/' + entry;
            struct stat st {};
            // lstat keeps a link with a leftover's name from counting. The file must also be
            // regular, owned by the effective user, and be the very device and inode the entry
            // noted.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me ||
                quint64(st.st_dev) != n.dev || quint64(st.st_ino) != n.ino)
                continue;
            candidates.push_back({path, st.st_dev, st.st_ino, n.entry});
            found = true;
        }
        // An entry with no matching file beside its target is settled, and it is deleted at the
        // end.
        if (!found)
            settled << n.entry;
    }
    DropHeldOpen(candidates);
    QStringList removed;
    // Candidates dropped as held open are not here, so their entries stay for a later run.
    for (const TCandidate &c : candidates) {
        if (QFile::remove(c.path)) {
            WriteLog(QStringLiteral("Removed ") + c.path + QStringLiteral(", left by a save that did not finish"));
            removed << c.path;
            // Only a successful removal settles its entry; a file that could not be removed keeps
            // its entry.
            settled << c.entry;
        } else {
            WriteLog(QStringLiteral("Cannot remove ") + c.path + QStringLiteral(", left by a save that did not finish"));
        }
    }
    for (const QString &entry : std::as_const(settled))
        QFile::remove(entry);
    return removed;
}
