#pragma once
// A save killed in the moment QSaveFile gives its nameless file the temporary name before the
// rename ("<file>.XXXXXX"): a forked process opens the save (noted in the save journal), names the
// file as the commit does and either ends at once, running nothing else (Kill), or waits until it
// is killed, holding the file open as a save at work does (Hold).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QFile>
#include <QString>

#include "SaveFile.h"

class KilledSave {
public:
    // The temporary name, "" when it could not be made.
    static QString Kill(const QString &target, const QString &suffix)
    {
        KilledSave save(target, suffix, false);
        return save.fOk ? save.fTemporary : QString();
    }
    // Holds it until the object goes (or End()).
    KilledSave(const QString &target, const QString &suffix, bool hold = true) : fTemporary(target + u'.' + suffix)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        fChild = ::fork();
        if (fChild == 0) {
            ::close(ready[0]);
            TSaveFile f(target);
            if (!f.open(QIODevice::WriteOnly) || f.write("a whole copy of the data") != 24 || !f.flush())
                ::_exit(1);
            const QByteArray fd = "/proc/self/fd/" + QByteArray::number(f.handle());
            if (::linkat(AT_FDCWD, fd.constData(), AT_FDCWD, QFile::encodeName(fTemporary).constData(), AT_SYMLINK_FOLLOW) != 0)
                ::_exit(2);
            const char one = 1;
            (void)!::write(ready[1], &one, 1);
            while (hold)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char one = 0;
        fOk = fChild > 0 && ::read(ready[0], &one, 1) == 1;
        ::close(ready[0]);
        if (!hold)
            End();
    }
    ~KilledSave() { End(); }
    KilledSave(const KilledSave &) = delete;
    KilledSave &operator=(const KilledSave &) = delete;

    void End()
    {
        if (fChild <= 0)
            return;
        ::kill(fChild, SIGKILL);
        ::waitpid(fChild, nullptr, 0);
        fChild = -1;
    }
    bool Ok() const { return fOk; }
    QString Temporary() const { return fTemporary; }

private:
    QString fTemporary;
    pid_t fChild = -1;
    bool fOk = false;
};
