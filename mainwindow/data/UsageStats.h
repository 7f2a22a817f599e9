#pragma once
// The statistics file and the usage counter that stands in until the usage collector is there.
//
// The stand-in keeps the "STATS" element of the statistics file as it was read and writes it back
// unchanged, so that counts gathered by earlier versions survive; it records the counting calls made
// while tracking is on (tests read them). GUI thread; no widgets.
#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "mainwindow/frame/UsageCounter.h"

class TXMLElement;

class TUsageStandIn : public IUsageCounter {
public:
    TUsageStandIn();
    ~TUsageStandIn() override;

    void TrackAction(QAction *anAction, bool noRepeat) override;
    void TrackString(const QString &aString, bool noRepeat) override;
    void TrackStringChange(const QString &aString) override;
    void TrackControl(QObject *aControl, bool noRepeat) override;
    void TrackClearLast() override;
    void SetTracking(bool on) override { fTracking = on; }
    bool Tracking() const override { return fTracking; }

    // Keeps a copy of the element.
    void fromXML(const TXMLElement &xmlE) override;
    // The kept element (tag, attributes, value, children); with none kept, an empty document of
    // the collector's layout: MARKER, BASE, DATES with the start and the time of writing, DATA.
    void toXML(TXMLElement &xmlE) override;

    // The calls counted so far, as "TrackString:<text>", "TrackAction:<name>", "TrackControl:<name>",
    // "TrackStringChange:<text>" and "TrackClearLast".
    const QStringList &Calls() const { return fCalls; }
    bool HasKept() const { return bool(fKept); }

private:
    void Record(const QString &call);

    std::unique_ptr<TXMLElement> fKept;
    QDateTime fCheckpoint;
    QString fLastString;
    QStringList fCalls;
    // As the collector on the main form: off until the option "TrackUsage" turns it on.
    bool fTracking = false;
};

// What reading the statistics file came to.
struct TStatsLoad {
    bool exists = false;  // the file was there
    bool loaded = false;  // its element went to the counter
    QString error;        // why it could not be read (empty when it could)
    QString keptAs;       // where the unreadable file was kept ("*.bad"); empty when it could not be moved
};

// Reads fileName (a missing file is skipped) and hands its first element to the counter. A file
// that cannot be read or parsed, or holds no element, is kept as "*.bad" and nothing is handed over.
TStatsLoad LoadStatsFile(const QString &fileName, IUsageCounter &counter);
// Writes the counter's "STATS" element as the statistics file (a temporary file renamed over it),
// readable by its user only. False with error set when it could not be written; the old file stays.
bool SaveStatsFile(const QString &fileName, IUsageCounter &counter, QString *error = nullptr);
