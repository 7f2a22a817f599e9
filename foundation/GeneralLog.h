#pragma once
// The diagnostic log (off unless "--Logging" is given) and named notifications.
#include <functional>

#include <QDateTime>
#include <QString>
#include <QStringList>

// Reads "--Logging" and "--StackTracing" from the parameter list, removes the program's own log
// files older than seven days from the public folder and, when logging is on, starts a new log file.
// now is the start time used in the log file's name.
void StartLog(const QDateTime &now = QDateTime::currentDateTime());
// Ends logging (tests, and the last step of the program).
void StopLog();

bool LoggingOn();
int LogLevel();
QString LogFileName();

// Appends one line (CR LF) to the log when logging is on. Safe from any thread.
void WriteLog(const QString &line);
// Appends lines (each ending in CR LF) to the log, contiguously, in a few writes.
void WriteLogLines(const QStringList &lines);
// Appends text already made of CR LF ended lines, in UTF-8 (a document as written), contiguously.
void WriteLogBytes(const QByteArray &bytes);
// Appends every line of a text file to the log, contiguously.
void LogTextFile(const QString &fileName);

// "--StackTracing": a stack of routine names (GUI thread only).
void TraceRoutine(bool entering, const QString &routine);
QStringList RoutineStack();

// Deletes the log files of programName in folder whose last write is more than seven days before
// now; returns how many were deleted. Other files, even with the same beginning, stay.
int CleanOldLogFiles(const QString &folder, const QString &programName, const QDateTime &now);
// The log file name for a program name and start time: "<folder>/<name> yyyyMMdd HHmmss.log".
QString LogFileNameFor(const QString &folder, const QString &programName, const QDateTime &start);

// A notifier: a method taking one Boolean bound to an object. Two notifiers are the same
// registration when both the method and the object are the same: two drop-downs registering
// their close handler hold a registration each.
struct TNotifier {
    const void *code = nullptr;
    void *object = nullptr;
    std::function<void(bool)> call;
};

template <auto Method, class C>
TNotifier MakeNotifier(C *object)
{
    static const char tag = 0;
    return TNotifier{&tag, object, [object](bool value) { (object->*Method)(value); }};
}

void RegisterNotifier(const QString &condition, bool add, const TNotifier &notifier);
void BroadcastNotification(const QString &condition, bool value);
int NotifierCount();
