/*
 * Loads the usage counter from its XML statistics file and saves it back with owner-only
 * permissions. When the statistics cannot be saved, it sets them aside through the unsaved helpers
 * and later takes the most recent readable copy back in. Both the regular file and the set-aside
 * copy are built by StatsDocument as one STATS element filled by the counter. LoadStatsFile
 * reports through TStatsLoad whether the file existed and was loaded, left alone, or kept as a bad
 * file.
 */
#include "UsageStats.h"

#include <stdexcept>

#include <QFile>

#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "UnsavedData.h"
#include "XML.h"

TStatsLoad LoadStatsFile(const QString &fileName, IUsageCounter &counter)
{
    TStatsLoad result;
    const QString path = ResolveDiskPath(fileName);
    const TPlacedFile file = ReadPlacedFile(path);
    // A missing file is no error: the result stays at its defaults, with exists false.
    if (file.status == TPlacedStatus::Missing)
        return result;
    result.exists = true;
    if (file.status != TPlacedStatus::Ok) {
        // Someone else's, or nothing the program wrote: it is not renamed, and not written over.
        result.error = file.error;
        result.leftAlone = true;
        return result;
    }
    TXML doc;
    try {
        doc.XMLFromBytes(file.bytes);
        // A file that parses but has no element is treated like a parse error.
        if (doc.ElementCount() == 0)
            result.error = QStringLiteral("The file holds no statistics element.");
    } catch (const std::exception &e) {
        result.error = QString::fromStdString(e.what());
    }
    if (result.error.isEmpty()) {
        // Only the first element is read into the counter.
        counter.fromXML(*doc.Element(0));
        result.loaded = true;
    } else {
        // Content that was placed by the program but is unreadable is put aside, and the name it
        // now has is reported in keptAs.
        result.keptAs = KeepAsBadFile(path);
    }
    return result;
}

namespace {

void StatsDocument(TXML &doc, IUsageCounter &counter)
{
    // AddElement hands back the element it added, which toXML then fills.
    TXMLElement *stats = doc.AddElement(std::make_unique<TXMLElement>(QStringLiteral("STATS")));
    counter.toXML(*stats);
}

} // namespace

bool SaveStatsFile(const QString &fileName, IUsageCounter &counter, QString *error)
{
    const QString path = ResolveDiskPath(fileName);
    try {
        TXML doc;
        StatsDocument(doc, counter);
        // A failure in building or writing returns false before any permissions are touched.
        doc.XMLToFile(path);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    // Usage counts are the user's own: a new file would otherwise get the umask's mode.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = QStringLiteral("Cannot set the permissions of \"%1\".").arg(path);
        return false;
    }
    return true;
}

QString SetAsideStats(const QString &fileName, IUsageCounter &counter, bool &untilLogout, QString &error)
{
    TXML doc;
    StatsDocument(doc, counter);
    // The writer lambda refers to doc, so it writes the same document to whatever path it is
    // given.
    const unsaved::TKept kept = unsaved::Write(ResolveDiskPath(fileName), QStringLiteral(".stats"),
                                               [&](const QString &path) { doc.XMLToFile(path); }, error);
    untilLogout = kept.untilLogout;
    return kept.path;
}

QStringList TakeInSetAsideStats(const QString &fileName, IUsageCounter &counter)
{
    const QStringList found = unsaved::Find(ResolveDiskPath(fileName), QStringLiteral(".stats"));
    // Walks from the end of the list backwards and stops at the first copy that reads cleanly.
    for (qsizetype i = found.size() - 1; i >= 0; --i) {
        const TPlacedFile file = ReadPlacedFile(found[i]);
        TXML doc;
        try {
            // Throwing here lets an unplaced file share the log-and-skip path with a parse
            // failure.
            if (file.status != TPlacedStatus::Ok)
                throw std::runtime_error(file.error.toStdString());
            doc.XMLFromBytes(file.bytes);
            if (doc.ElementCount() == 0)
                throw std::runtime_error("no statistics element");
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("Stats: cannot take in ") + found[i] + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                     QStringLiteral("; left in place"));
            continue;
        }
        // With three files found and the last unreadable, i is 1 and the first two are returned;
        // the third stays.
        counter.fromXML(*doc.Element(0));
        WriteLog(QStringLiteral("Stats: taken in from ") + found[i]);
        // The earlier ones are held by this one; one that could not be read stays.
        return found.mid(0, i + 1);
    }
    // Empty when nothing was found or no copy could be read.
    return {};
}
