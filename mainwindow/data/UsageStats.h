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
