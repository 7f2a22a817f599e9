#pragma once
// A file written whole or not at all (QSaveFile) that keeps the system's reason when it cannot be
// written. QSaveFile alone loses it when the disk fills up during a write: the write that reaches
// the end of the room comes back short without an error, and what follows reports "Unknown error"
// (a flush) or an error cleared by the commit's own close. TSaveFile writes unbuffered underneath
// through a buffer of its own, writes the rest of a short write again (which then fails with the
// reason: "No space left on device", "Disk quota exceeded", "File too large"), keeps the first
// reason it saw and writes everything out before the commit, so a short write never replaces the
// file. Written front to back: flush() and size() do not see what is buffered here; Commit() writes it.
//
// While a save is at work it is noted in the save journal (SetSaveJournalFolder): the file it
// writes to (by device and inode) and the file it is to replace. QSaveFile writes into a file
// without a name where the file system allows it, and names it "<file>.XXXXXX" (six letters) only
// for the moment of the rename; elsewhere (network file systems) that name lives for the whole
// write. A program killed in that time leaves the named file behind; the journal tells it apart
// from a file of the user's that only looks like one (SaveLeftovers.h).
#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Where saves note what they are writing ("" notes nothing: the default). The folder is made
// (private) with the first note.
void SetSaveJournalFolder(const QString &folder);
// The file a save of this name replaces: the name's link target, followed as QSaveFile follows it.
QString SaveTargetName(const QString &name);
QString SaveJournalFolder();

class TSaveFile : public QSaveFile {
public:
    explicit TSaveFile(const QString &name);
    ~TSaveFile() override;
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
    void Note();
    void Unnote();

    QByteArray fBuffer;
    QString fNote; // the journal's entry of this save while it is at work
    QString fReason;
    bool fFailed = false;
};
