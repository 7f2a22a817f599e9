#include "UsageStats.h"

#include <QFile>

#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "XML.h"

TStatsLoad LoadStatsFile(const QString &fileName, IUsageCounter &counter)
{
    TStatsLoad result;
    const QString path = ResolveDiskPath(fileName);
    const TPlacedFile file = ReadPlacedFile(path);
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
        if (doc.ElementCount() == 0)
            result.error = QStringLiteral("The file holds no statistics element.");
    } catch (const std::exception &e) {
        result.error = QString::fromStdString(e.what());
    }
    if (result.error.isEmpty()) {
        counter.fromXML(*doc.Element(0));
        result.loaded = true;
    } else {
        result.keptAs = KeepAsBadFile(path);
    }
    return result;
}

bool SaveStatsFile(const QString &fileName, IUsageCounter &counter, QString *error)
{
    const QString path = ResolveDiskPath(fileName);
    try {
        TXML doc;
        TXMLElement *stats = doc.AddElement(std::make_unique<TXMLElement>(QStringLiteral("STATS")));
        counter.toXML(*stats);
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
