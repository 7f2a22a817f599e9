#include "UsageStats.h"

#include <QAction>
#include <QFile>
#include <QTimeZone>

#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "XML.h"

namespace {

// The collector's date layout ("yyyy/mm/dd hh:nn:ss" in UTC).
QString StatsDate(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

} // namespace

TUsageStandIn::TUsageStandIn() : fCheckpoint(QDateTime::currentDateTimeUtc()) {}

TUsageStandIn::~TUsageStandIn() = default;

void TUsageStandIn::Record(const QString &call)
{
    if (fTracking)
        fCalls << call;
}

void TUsageStandIn::TrackAction(QAction *anAction, bool)
{
    Record(QStringLiteral("TrackAction:") + (anAction ? anAction->objectName() : QString()));
}

void TUsageStandIn::TrackString(const QString &aString, bool)
{
    Record(QStringLiteral("TrackString:") + aString);
}

void TUsageStandIn::TrackStringChange(const QString &aString)
{
    if (aString == fLastString)
        return;
    fLastString = aString;
    Record(QStringLiteral("TrackStringChange:") + aString);
}

void TUsageStandIn::TrackControl(QObject *aControl, bool)
{
    Record(QStringLiteral("TrackControl:") + (aControl ? aControl->objectName() : QString()));
}

void TUsageStandIn::TrackClearLast()
{
    Record(QStringLiteral("TrackClearLast"));
}

void TUsageStandIn::fromXML(const TXMLElement &xmlE)
{
    fKept = xmlE.Clone();
}

void TUsageStandIn::toXML(TXMLElement &xmlE)
{
    xmlE.Clear();
    if (!fKept) {
        xmlE.SetName(QStringLiteral("STATS"));
        xmlE.SetAttribute(QStringLiteral("MARKER"), QStringLiteral("Val-"));
        xmlE.SetAttribute(QStringLiteral("BASE"), QStringLiteral("100"));
        TXMLElement *dates = xmlE.NewElement(QStringLiteral("DATES"));
        dates->SetAttribute(QStringLiteral("DATESTART"), StatsDate(fCheckpoint));
        dates->SetAttribute(QStringLiteral("DATEOFRECORD"), StatsDate(QDateTime::currentDateTimeUtc()));
        xmlE.NewElement(QStringLiteral("DATA"));
        return;
    }
    xmlE.SetName(fKept->Name());
    xmlE.Attributes() = fKept->Attributes();
    xmlE.SetValue(fKept->Value());
    for (const TXMLElement *child : fKept->Elements())
        xmlE.AddElement(child->Clone());
}

TStatsLoad LoadStatsFile(const QString &fileName, IUsageCounter &counter)
{
    TStatsLoad result;
    const QString path = ResolveDiskPath(fileName);
    if (!QFile::exists(path))
        return result;
    result.exists = true;
    TXML doc;
    try {
        doc.XMLFromFile(path);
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
