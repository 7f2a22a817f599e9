#pragma once
// The log of the program process a test started: the first "Plendo *.log" (or other pattern) that
// appeared in the public folder after the start. Never "the newest by name": a run started in the
// same second as the one before writes "Plendo <date> <time> 2.log", which sorts before the earlier
// "Plendo <date> <time>.log". Once seen it stays the started process's log, whatever later starts
// (a second instance) write beside it.
#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "TestSupport.h"

class StartedLog {
public:
    explicit StartedLog(QString folder, QString pattern = QStringLiteral("Plendo *.log"))
        : fFolder(std::move(folder)), fPattern(std::move(pattern))
    {
    }

    // Call right before the process starts.
    void Starting()
    {
        fBefore = Names();
        fName.clear();
    }

    // The started process's log; empty until it was made.
    QString Text() const
    {
        if (fName.isEmpty()) {
            QStringList fresh;
            for (const QString &name : Names())
                if (!fBefore.contains(name))
                    fresh << name;
            if (fresh.isEmpty())
                return {};
            // Two new ones only when a second instance started before this one's log was ever
            // read: the one made first is the started process's.
            std::stable_sort(fresh.begin(), fresh.end(), [&](const QString &a, const QString &b) {
                return QFileInfo(fFolder + u'/' + a).birthTime() < QFileInfo(fFolder + u'/' + b).birthTime();
            });
            fName = fresh.first();
        }
        return QString::fromUtf8(testsupport::readFile(fFolder + u'/' + fName));
    }

    // The file name of the started process's log (empty until it was made).
    QString Name() const
    {
        Text();
        return fName;
    }

private:
    QStringList Names() const { return QDir(fFolder).entryList({fPattern}, QDir::Files, QDir::Name); }

    QString fFolder;
    QString fPattern;
    QStringList fBefore;
    mutable QString fName;
};
