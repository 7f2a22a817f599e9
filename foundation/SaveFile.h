#pragma once
// A file written whole or not at all (QSaveFile) that keeps the system's reason when it cannot be
// written. QSaveFile alone loses it when the disk fills up during a write: the write that reaches
// the end of the room comes back short without an error, and what follows reports "Unknown error"
// (a flush) or an error cleared by the commit's own close. TSaveFile writes unbuffered underneath
// through a buffer of its own, writes the rest of a short write again (which then fails with the
// reason: "No space left on device", "Disk quota exceeded", "File too large"), keeps the first
// reason it saw and writes everything out before the commit, so a short write never replaces the
// file. Written front to back: flush() and size() do not see what is buffered here; Commit() writes it.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

class TSaveFile : public QSaveFile {
public:
    explicit TSaveFile(const QString &name);
    // Opens for writing; false with Reason() when the file cannot be made.
    bool open(OpenMode mode) override;
    bool seek(qint64 offset) override;
    // Writes what is buffered and puts the file in place; false with Reason() when anything
    // failed since the open, the file under the name left as it was.
    bool Commit();
    // Why opening, writing or committing failed: the first reason the system gave.
    QString Reason() const;

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    bool WriteOut(const char *data, qint64 len);
    bool Drain();
    void Failed();

    QByteArray fBuffer;
    QString fReason;
    bool fFailed = false;
};
