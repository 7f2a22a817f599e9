#pragma once
// The upload of the usage counts (TStatUpdateThread, thread "StatUpdateThread"): takes a snapshot
// of the counters and zeroes them, posts the statistics document with its digest to the service
// and, unless the service took it, puts the counts and the counting period's start back.
//
// The collector owns the thread and ends it with Stop (abort + join) before it goes, so the body
// may use the collector to its end. The completion handler runs on the GUI thread, and only
// while the upload has not been stopped.
#include <atomic>
#include <functional>

#include <QByteArray>
#include <QString>

#include "Threads.h"

#include "CollectStats.h"

// The service took the upload: status 200 and its last line (a final line break making no empty
// line) is "OK" itself (blanks around it aside). Anything else, an empty reply included, keeps
// the counts.
bool UploadAccepted(int status, const QByteArray &reply);
// The body of an upload: the document's text, then the 32 upper-case hex digits of the MD5 of
// that text followed by the shared check value.
QByteArray UploadBody(const QByteArray &text, const QString &check);

class TStatUpdateThread : public threads::TThread {
public:
    TStatUpdateThread(TQuilCollectStats &caller, const TQuilCollectStats::TUploadTarget &target,
                      std::function<void()> confirmComplete);
    ~TStatUpdateThread() override;

protected:
    void Execute() override;
    void TerminatedSet() override { fAbort = true; }

private:
    TQuilCollectStats &caller;
    const TQuilCollectStats::TUploadTarget target;
    std::function<void()> confirmComplete;
    std::atomic<bool> fAbort{false};
};
