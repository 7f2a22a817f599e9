#pragma once
// The statistics file: the usage counter's "STATS" document on disk, readable by its user only.
// GUI thread; no widgets.
#include <QString>

#include "mainwindow/frame/UsageCounter.h"

class TXMLElement;

// What reading the statistics file came to.
struct TStatsLoad {
    bool exists = false;  // the file was there
    bool loaded = false;  // its element went to the counter
    QString error;        // why it could not be read (empty when it could)
    QString keptAs;       // where the unreadable file was kept ("*.bad"); empty when it could not be moved
    bool leftAlone = false; // no file this program can use (a folder, FIFO, device): neither moved nor to be written over
};

// Reads fileName (a missing file is skipped) and hands its first element to the counter. A file
// that cannot be parsed, or holds no element, is kept as "*.bad" and nothing is handed over. What
// is no readable regular file within the data files' size cap is left alone (leftAlone).
TStatsLoad LoadStatsFile(const QString &fileName, IUsageCounter &counter);
// Writes the counter's "STATS" element as the statistics file (a temporary file renamed over it),
// readable by its user only. False with error set when it could not be written; the old file stays.
bool SaveStatsFile(const QString &fileName, IUsageCounter &counter, QString *error = nullptr);

// What a close could not write to the statistics file goes whole into a set-aside file
// (UnsavedData.h, "*.stats"). Writes it; its path ("" with error set when no folder took it) and
// whether it lasts only until the end of the log-in session.
QString SetAsideStats(const QString &fileName, IUsageCounter &counter, bool &untilLogout, QString &error);
// Takes what closes set aside for the statistics file into the counter, in place of what the
// file gave it: the last one written, which holds the earlier ones (a set-aside file that cannot
// be read is left where it is). Returns every set-aside file found that may go once the
// statistics file has been written.
QStringList TakeInSetAsideStats(const QString &fileName, IUsageCounter &counter);
