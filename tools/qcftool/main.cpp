// qcftool: makes and inspects content containers.
//   qcftool pack OUT.qcf DIR [--key K] [--version 0|1]
//   qcftool ls C [MASK]
//   qcftool cat C NAME
//   qcftool info C
// C may be "file@key" for a container scrambled with a key that is not stored in it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include "ObfuscationStream.h"
#include "QFSImageFile.h"

namespace {

// Thrown by Pack and Run and caught in main, which prints file as a prefix of reason; an empty
// file gives the message with no file prefix.
struct Failure {
    QString file;
    QString reason;
};

const char *const kUsage =
    "usage: qcftool pack OUT.qcf DIR [--key K] [--version 0|1]\n"
    "       qcftool ls C [MASK]\n"
    "       qcftool cat C NAME\n"
    "       qcftool info C\n";

// Writes every file under dir into a container at out, scrambled with key when scrambled is set.
// It builds the container in out + ".part", syncs that to disk and renames it over out, so out
// changes only when the whole container has been written.
void Pack(const QString &out, const QString &dir, const QByteArray &key, bool scrambled, int version)
{
    // The key is checked before any file is created, so a refused key leaves nothing behind.
    if (scrambled) {
        const QString refusal = TObfuscationStream::CheckKey(key);
        if (!refusal.isEmpty())
            throw Failure{out, QStringLiteral("key refused: ") + refusal};
    }
    if (!QFileInfo(dir).isDir())
        throw Failure{dir, QStringLiteral("not a folder")};

    // Entry names: paths below DIR with "\" between folders, in a stable order.
    QStringList files;
    // Absolute, so that the iterator's paths and the relative names agree for a relative DIR.
    const QDir root(QFileInfo(dir).absoluteFilePath());
    // Hidden is included so dot files are packed too, and Subdirectories walks the whole tree.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    // The directory iterator's order is not fixed, so sorting makes the entry order the same on
    // every run.
    files.sort();
    const QString outAbs = QFileInfo(out).absoluteFilePath();

    // Written beside the target and renamed over it when complete: a failure leaves no half file.
    const QString part = out + QStringLiteral(".part");
    try {
        auto file = std::make_unique<TFileStream>(part, TFileMode::fmCreate);
        std::unique_ptr<TObfuscationStream> scrambler;
        // The container writes to target, which is either the file itself or the scrambler that
        // writes through to the file.
        TStream *target = file.get();
        if (scrambled) {
            scrambler = std::make_unique<TObfuscationStream>(file.get(), key);
            target = scrambler.get();
        }
        {
            // The inner block destroys qfs before the scrambler and the file are released, so the
            // streams it writes through outlive it.
            TQuilFileSystem qfs(out, target, false, version);
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            for (const QString &relative : files) {
                const QString source = root.filePath(relative);
                // Packing a folder into itself, e.g. DIR/out.qcf, would otherwise pack the old
                // container or the part file being written.
                if (QFileInfo(source).absoluteFilePath() == outAbs || QFileInfo(source).absoluteFilePath() == QFileInfo(part).absoluteFilePath())
                    continue;
                if (relative.contains(u'\\'))
                    throw Failure{source, QStringLiteral("the name holds \"\\\", which separates folders in containers")};
                QString name = relative;
                // For example, "sub/a.txt" becomes the entry name "sub\a.txt".
                name.replace(u'/', u'\\');
                // Entry names ignore case: creating the second would drop the first.
                if (qfs.FileExists(name))
                    throw Failure{source, QStringLiteral("another file has the same name in the container (names ignore case)")};
                TFileStream in(source, TFileMode::fmOpenRead);
                std::unique_ptr<TStream> entry;
                try {
                    entry = qfs.openStream(name, oaCreateAlways);
                } catch (const EQFSError &e) {
                    throw Failure{source, e.message()};
                }
                // Copies in 1 MiB pieces until Read returns 0 or less.
                for (int64_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;)
                    entry->WriteBuffer(buffer.constData(), n);
                // Only version 1 entries are given the source file's modification time.
                if (version == 1)
                    static_cast<TQFSFileStream *>(entry.get())->SetDateTime(QDateTimeToDateTime(QFileInfo(source).lastModified()));
            }
            // The file map is written once, after all entries have been added.
            qfs.WriteFileMap();
        }
        // The scrambler goes before the flush, so whatever it still holds reaches the file first.
        scrambler.reset();
        if (!file->Flush())
            throw Failure{part, QStringLiteral("cannot write")};
        file.reset();
        // On the disk before it takes the old container's place: a power cut leaves one or the other.
        const int fd = ::open(QFile::encodeName(part).constData(), O_RDONLY | O_CLOEXEC);
        // The file stream has already been closed, so a fresh read-only descriptor is opened just
        // to call fsync.
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
            throw Failure{part, QString::fromLocal8Bit(std::strerror(errno))};
        // The part file sits beside out, since its name is out plus ".part", and on POSIX the
        // rename replaces an existing out.
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(out).constData()) != 0)
            throw Failure{out, QString::fromLocal8Bit(std::strerror(errno))};
    } catch (...) {
        // Any failure, whether a Failure or an exception from the container or the streams,
        // removes the part file and is then passed on to main.
        QFile::remove(part);
        throw;
    }
}

std::unique_ptr<TQuilFileSystem> OpenContainer(const QString &name)
{
    return std::make_unique<TQuilFileSystem>(name, true);
}

// Picks the command from args[0]. It returns 0 on success and throws a Failure or a library
// exception otherwise.
int Run(const QStringList &args)
{
    if (args.isEmpty())
        throw Failure{QString(), QStringLiteral("no command\n") + QString::fromLatin1(kUsage)};
    const QString command = args[0];
    if (command == QLatin1String("pack")) {
        QStringList rest = args.mid(1);
        QByteArray key;
        bool scrambled = false;
        int version = 1;
        // Each option is removed together with its value and i is left where it is. For example,
        // ["--key", "k", "o.qcf", "d"] becomes ["o.qcf", "d"]. A trailing "--key" with no value
        // stays in the list, so the size check below fails.
        for (qsizetype i = 0; i < rest.size();) {
            if (rest[i] == QLatin1String("--key") && i + 1 < rest.size()) {
                key = rest[i + 1].toUtf8();
                scrambled = true;
                rest.remove(i, 2);
            } else if (rest[i] == QLatin1String("--version") && i + 1 < rest.size()) {
                // Only the exact strings "0" and "1" are accepted, so toInt cannot fail here.
                if (rest[i + 1] != QLatin1String("0") && rest[i + 1] != QLatin1String("1"))
                    throw Failure{QStringLiteral("--version"), QStringLiteral("must be 0 or 1, not \"%1\"").arg(rest[i + 1])};
                version = rest[i + 1].toInt();
                rest.remove(i, 2);
            } else {
                ++i;
            }
        }
        if (rest.size() != 2)
            throw Failure{QStringLiteral("pack"), QStringLiteral("wrong arguments\n") + QString::fromLatin1(kUsage)};
        Pack(rest[0], rest[1], key, scrambled, version);
        return 0;
    }
    // Without a mask, "*" lists every entry.
    if (command == QLatin1String("ls") && (args.size() == 2 || args.size() == 3)) {
        auto qfs = OpenContainer(args[1]);
        TSearchRec SR;
        const QString mask = args.size() == 3 ? args[2] : QStringLiteral("*");
        // FindFirst and FindNext return 0 while an entry has been found; FindClose is called after
        // the last one.
        for (int rc = qfs->FindFirst(mask, faNormal, SR); rc == 0; rc = qfs->FindNext(SR))
            std::printf("%12lld  %s\n", static_cast<long long>(SR.Size), SR.Name.toUtf8().constData());
        qfs->FindClose(SR);
        return 0;
    }
    if (command == QLatin1String("cat") && args.size() == 3) {
        auto qfs = OpenContainer(args[1]);
        auto entry = qfs->openStream(args[2], oaCreateNever);
        if (!entry)
            throw Failure{args[1], QStringLiteral("no entry \"%1\"").arg(args[2])};
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        // The entry's bytes are copied to stdout unchanged, and a short write stops the copy.
        for (int64_t n; (n = entry->Read(buffer.data(), buffer.size())) > 0;) {
            if (std::fwrite(buffer.constData(), 1, size_t(n), stdout) != size_t(n))
                throw Failure{QStringLiteral("stdout"), QStringLiteral("cannot write")};
        }
        return 0;
    }
    if (command == QLatin1String("info") && args.size() == 2) {
        auto qfs = OpenContainer(args[1]);
        // Prints the container's own description followed by its number of entries.
        std::printf("%s\nEntries: %lld\n", qfs->FileInformation().toUtf8().constData(),
                    static_cast<long long>(qfs->EntryNames().size()));
        return 0;
    }
    // A known command with the wrong number of arguments also ends up here.
    throw Failure{QString(), QStringLiteral("unknown command or wrong arguments\n") + QString::fromLatin1(kUsage)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Removes the program's own path, so args[0] is the command.
    args.removeFirst();
    // args[1] is the container for ls, cat and info, and OUT for pack. It prefixes library errors,
    // which do not name a file themselves.
    const QString container = args.size() >= 2 ? args[1] : QString();
    try {
        const int rc = Run(args);
        // Output held in the buffer is written only now: a full disk or closed pipe shows here.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw Failure{QStringLiteral("stdout"), QString::fromLocal8Bit(std::strerror(errno))};
        return rc;
    } catch (const Failure &f) {
        // The program's own name is the prefix; a failure about no file adds none of its own.
        if (f.file.isEmpty())
            std::fprintf(stderr, "qcftool: %s\n", f.reason.toUtf8().constData());
        else
            std::fprintf(stderr, "qcftool: %s: %s\n", f.file.toUtf8().constData(), f.reason.toUtf8().constData());
    } catch (const EQFSError &e) {
        std::fprintf(stderr, "qcftool: %s: %s\n", container.toUtf8().constData(), e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qcftool: %s: %s\n", container.toUtf8().constData(), e.what());
    }
    // Every caught failure ends with status 1.
    return 1;
}
