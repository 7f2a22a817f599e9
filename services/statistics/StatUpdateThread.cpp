#include "StatUpdateThread.h"

#include <algorithm>

#include <QCryptographicHash>

#include "Folders.h"
#include "GeneralLog.h"
#include "HttpClient.h"
#include "ServerFiles.h"

bool UploadAccepted(int status, const QByteArray &reply)
{
    if (status != 200)
        return false;
    QByteArray text = reply;
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    // "OK" itself: a line that merely holds it ("ERROR: NOT OK") is a refusal, and so is no
    // answer at all. Taken wrongly for success, the counts would be lost.
    const qsizetype lineStart = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r')) + 1;
    return text.mid(lineStart).trimmed() == "OK";
}

QByteArray UploadBody(const QByteArray &text, const QString &check)
{
    return text + QCryptographicHash::hash(text + check.toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
}

TStatUpdateThread::TStatUpdateThread(TQuilCollectStats &aCaller, const TQuilCollectStats::TUploadTarget &aTarget,
                                     std::function<void()> aConfirmComplete)
    : threads::TThread(QStringLiteral("StatUpdateThread")), caller(aCaller), target(aTarget),
      confirmComplete(std::move(aConfirmComplete))
{
}

TStatUpdateThread::~TStatUpdateThread()
{
    TerminateAndWait();
}

namespace {

// The service's reply for the debugging owner: beside the logs, readable by the user only.
void WriteDebugReply(const QByteArray &reply)
{
    const QString file = folders::PublicFolder() + QStringLiteral("/PlendoStats.log");
    // A link under the name is replaced, never written through (the file is made 0600).
    if (QString why; !serverfiles::WriteWhole(file, reply, &why))
        WriteLog(QStringLiteral("Stats: cannot write ") + why);
}

} // namespace

void TStatUpdateThread::Execute()
{
    if (Terminated())
        return;
    // 1. The snapshot; from here on the counts are away until the service has them or they are back.
    TQuilCollectStats::TUploadSnapshot snapshot = caller.TakeSnapshot();

    http::TRequest request;
    request.url = target.url;
    request.method = "POST";
    request.body = UploadBody(snapshot.text, target.check);
    // A redirect would send the counts on to wherever it points.
    request.followRedirects = false;
    request.abort = [this] { return fAbort.load(); };
    http::TResponse response;
    if (target.url.isEmpty() || target.check.isEmpty())
        response.error = QStringLiteral("no statistics service configured");
    else if (http::SchemeOf(target.url) != QLatin1String("https"))
        // The counts go only inside TLS: an address of another kind gets nothing.
        response.error = QStringLiteral("the statistics service's address is not an https address; nothing was sent: ") + http::LogAddress(target.url);
    else
        response = http::Perform(request);

    const bool accepted = response.answered && !response.aborted && UploadAccepted(response.status, response.body);
    if (!response.error.isEmpty())
        WriteLog(QStringLiteral("Stats: upload failed: ") + http::LogText(response.error));
    if (response.answered && target.debug)
        WriteDebugReply(response.body);
    caller.UploadDone(snapshot, accepted, response.status, QString::fromUtf8(response.body));

    if (!Terminated() && confirmComplete)
        threads::Synchronize([this] {
            // Runs on the GUI thread, which is also where a stop comes from.
            if (!Terminated())
                confirmComplete();
        });
}
