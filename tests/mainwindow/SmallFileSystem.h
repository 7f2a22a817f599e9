#pragma once
// A small file system of the test's own over a folder (a tmpfs of a few megabytes), filled up or
// made read-only on request: a data folder whose saves fail. Mounting needs the right to mount
// (root in CI's container); Mounted() says whether it worked, and the test skips without it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

// A tmpfs of a few megabytes over a folder, filled up or made read-only on request.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString dir) : fDir(std::move(dir))
    {
        QDir().mkpath(fDir);
        fMounted = Mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=4m,mode=0700"),
                          QStringLiteral("tmpfs"), fDir});
    }
    ~SmallFileSystem()
    {
        if (fMounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), fDir});
    }
    bool Mounted() const { return fMounted; }

    // Full: a file takes every free block. Read-only: remounted so.
    bool Break(bool readOnly)
    {
        if (readOnly)
            return Mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), fDir});
        QFile filler(Filler());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }
    bool Mend(bool readOnly)
    {
        if (readOnly)
            return Mount({QStringLiteral("-o"), QStringLiteral("remount,rw"), fDir});
        return QFile::remove(Filler());
    }

    // One folder of it read-only (a read-only bind mount), the rest still writable.
    static bool BindReadOnly(const QString &folder)
    {
        return Mount({QStringLiteral("--bind"), folder, folder}) &&
               Mount({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder});
    }
    static bool Unbind(const QString &folder)
    {
        return QProcess::execute(QStringLiteral("umount"), {folder}) == 0;
    }

private:
    static bool Mount(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("mount"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString Filler() const { return fDir + QStringLiteral("/filler"); }

    QString fDir;
    bool fMounted = false;
};

