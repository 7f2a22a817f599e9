#pragma once
// Root passes every permission check: while a ReadOnlyFolder lives, the calling thread loses its
// file-permission override and the folder is read-only for it (so a save into it fails as it
// would for a user).
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : fFolder(QFile::encodeName(folder))
    {
        if (::chmod(fFolder.constData(), 0500) != 0)
            return;
        if (::geteuid() == 0) {
            fHeader.version = _LINUX_CAPABILITY_VERSION_3;
            if (::syscall(SYS_capget, &fHeader, fSaved) != 0)
                return;
            __user_cap_data_struct reduced[2] = {fSaved[0], fSaved[1]};
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            if (::syscall(SYS_capset, &fHeader, reduced) != 0)
                return;
            fCapsDropped = true;
        }
        active = true;
    }
    ~ReadOnlyFolder()
    {
        if (fCapsDropped)
            ::syscall(SYS_capset, &fHeader, fSaved);
        ::chmod(fFolder.constData(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool active = false;

private:
    QByteArray fFolder;
    __user_cap_header_struct fHeader{};
    __user_cap_data_struct fSaved[2]{};
    bool fCapsDropped = false;
};
