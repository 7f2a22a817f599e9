#pragma once
// A disk that fills up while a file is written, without a disk of that size: while a FileSizeLimit
// lives, no file this process writes grows past `bytes` (the soft RLIMIT_FSIZE). The write that
// reaches the limit comes back short and the next one fails with EFBIG ("File too large"), as on
// a full disk the write that reaches the end of the room comes back short and the next one fails
// with ENOSPC. SIGXFSZ, which would end the process, is ignored meanwhile.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <QString>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        fOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &fOld);
        struct rlimit limit = fOld;
        limit.rlim_cur = bytes;
        active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &fOld);
        std::signal(SIGXFSZ, fOldSignal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // The system's words for a write past the limit.
    static QString Reason() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

    bool active = false;

private:
    struct rlimit fOld {};
    void (*fOldSignal)(int) = SIG_DFL;
};
