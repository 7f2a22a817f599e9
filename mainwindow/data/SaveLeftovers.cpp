/*
 * Finds the temporary files that an unfinished save left beside given targets and removes those no
 * process still holds open. RemoveSaveLeftovers picks regular files whose names fit the pattern
 * and notes each one's device and inode; DropHeldOpen then scans the open descriptors under /proc
 * and strikes any candidate they point to, and whatever is left is removed and logged. Matching by
 * device and inode recognizes an open file by whatever path it was opened under.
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

namespace {

// The device and inode are compared with what stat reports for each open descriptor.
struct TCandidate {
    QString path;
    dev_t dev;
    ino_t ino;
};

bool IsAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Takes out of candidates every file that a process of this user holds open. A save that still
// writes (another instance started beside this one) keeps its file open until the rename.
void DropHeldOpen(std::vector<TCandidate> &candidates)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return;
    const uid_t me = ::getuid();
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        // Only entries made entirely of digits are process folders.
        std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        const QByteArray folder = QByteArrayLiteral("/proc/") + entry->d_name;
        struct stat owner;
        // The root user checks every process; any other user checks only its own.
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
            // stat follows the descriptor's link to the open file; pipes and sockets never match a
            // candidate's device and inode.
            if (::stat((fdFolder + '/' + fd->d_name).constData(), &open) != 0)
                continue;
            std::erase_if(candidates, [&](const TCandidate &c) { return c.dev == open.st_dev && c.ino == open.st_ino; });
        }
        ::closedir(fds);
        // Nothing left to check, so the remaining processes are skipped.
        if (candidates.empty())
            break;
    }
    ::closedir(proc);
}

} // namespace

bool IsSaveLeftoverOf(const QString &fileName, const QString &target)
{
    // QSaveFile's temporary name: the target's, "." and six random letters of A-Z and a-z.
    constexpr int kRandom = 6;
    // For the target "data.xml" (8 characters), only a 15-character name like "data.xml.AbCdEf"
    // passes.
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
    std::vector<TCandidate> candidates;
    for (const QString &target : targets) {
        if (target.isEmpty())
            continue;
        const QFileInfo info(target);
        const QString name = info.fileName();
        // Hidden is included so that a target whose name begins with "." still finds its
        // leftovers.
        const QStringList entries = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &entry : entries) {
            if (!IsSaveLeftoverOf(entry, name))
                continue;
            const QString path = info.absolutePath() + u'/' + entry;
            struct stat st;
            // lstat does not follow links, so a link bearing a leftover's name is not a candidate.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            candidates.push_back({path, st.st_dev, st.st_ino});
        }
    }
    if (candidates.empty())
        return {};
    DropHeldOpen(candidates);
    QStringList removed;
    for (const TCandidate &c : candidates) {
        // Only removals that succeed are returned; a failed one is logged and stays on disk.
        if (QFile::remove(c.path)) {
            WriteLog(QStringLiteral("Removed ") + c.path + QStringLiteral(", left by a save that did not finish"));
            removed << c.path;
        } else {
            WriteLog(QStringLiteral("Cannot remove ") + c.path + QStringLiteral(", left by a save that did not finish"));
        }
    }
    return removed;
}
