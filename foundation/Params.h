#pragma once
// The program's own parameter list: the command line, then the lines of "<program>.rtp" beside the
// program, then those of the same file on the desktop. Built once at start-up; read-only afterwards.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Builds the list from the process's argv. Entry 0 is the absolute argv[0] (searched on PATH when
// it has no "/") when that is the same file as /proc/self/exe, else /proc/self/exe.
void InitParamList(int argc, char **argv);
// Builds the list from given arguments (args[0] is ignored) with entry 0 set to programPath;
// desktopFolder empty means the user's desktop location. Used by tests and by InitParamList.
void InitParamListFrom(const QStringList &args, const QString &programPath, const QString &desktopFolder = QString());

// Entry i; "" when i is negative or greater than ParamCount().
QString ParamStr(int i);
int ParamCount();
// The whole list, entry 0 included, on one line; an entry with a blank is put between double quotes.
QString CommandLineText();
// The tokenizer: reads one parameter of text from pos into param; returns the position after it.
int NextParam(const QString &text, int pos, QString &param);
// The parameter file chosen for a base name (a path whose extension is replaced by ".rtp", with
// the shorter-name fallbacks); the last name formed whether or not it exists.
QString ParamFileFor(const QString &baseName);

// The command line as given: entry 0 and the non-empty arguments, without the parameter files.
QString RawCommandLine();
// Entries 1 to ParamCount().
const QStringList &ParamList();
// True when some parameter equals text, ignoring case.
bool HasParam(const QString &text);
// The process's program file as the system reports it (/proc/self/exe).
QString ProgramFile();
// The same as the system's bytes, for use with the system's calls: a path that is not valid UTF-8
// cannot be named exactly by a QString.
QByteArray ProgramFileBytes();
// A path with every link, "." and ".." resolved, as the system's bytes; empty when it does not exist.
QByteArray RealPathBytes(const QByteArray &path);
