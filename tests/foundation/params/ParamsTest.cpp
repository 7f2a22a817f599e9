/*
 * Tests how the command line and parameter files become the program's parameter list. NextParam
 * splits text into tokens, and InitParamListFrom builds the list from argv plus parameter files
 * beside the program and on the desktop. ParamCount, ParamStr, HasParam, CommandLineText and
 * ParamFileFor then read that list. Some tests run the helper program named by PRINT_PARAMS in a
 * child process. The expected output shows it printing each entry as "index:value", so entry 0 and
 * the parameter files it finds can be checked when it is started through links, PATH, a renamed
 * argv[0] or a path that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Params.h"
#include "TestSupport.h"

namespace {

// Calls NextParam repeatedly from the returned position and stops at the first empty token. This
// relies on NextParam itself skipping empty quoted tokens in the middle of the text.
QStringList tokens(const QString &text)
{
    QStringList out;
    int pos = 0;
    for (;;) {
        QString p;
        pos = NextParam(text, pos, p);
        if (p.isEmpty())
            break;
        out << p;
    }
    return out;
}

} // namespace

// Quotes toggle grouping and are dropped, even in the middle of a token: ab"c d"e becomes "abc
// de". An unclosed quote runs to the end and keeps its inner spaces. A backslash stays literal and
// does not escape a quote. Control characters such as \x01, tabs and line ends separate tokens
// like spaces do.
TEST(Params, TokenizerTable)
{
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("\"C:\\A B\\P.exe\" -A \"two words\""), {QStringLiteral("C:\\A B\\P.exe"), "-A", "two words"}},
        {QStringLiteral("ab\"c d\"e"), {"abc de"}},
        {QStringLiteral("x \"unclosed rest  here"), {"x", "unclosed rest  here"}},
        {QStringLiteral("\"\" -A"), {"-A"}},
        {QStringLiteral("  \t\r\n-S\x01--Logging  "), {"-S", "--Logging"}},
        {QStringLiteral("a\\\"b c\"d"), {"a\\b cd"}},
        {QStringLiteral(""), {}},
        {QStringLiteral("\"\"\"\""), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text.toStdString();
}

TEST(Params, NextParamReturnsPositionAfterClosingQuote)
{
    QString p;
    // In "a b" c the closing quote sits at index 4, so the next scan starts at 5.
    EXPECT_EQ(NextParam(QStringLiteral("\"a b\" c"), 0, p), 5);
    EXPECT_EQ(p, QStringLiteral("a b"));
}

TEST(Params, BoundsAndJoining)
{
    // Entry 0 is replaced by the program path, and the empty argument is dropped, so two
    // parameters remain.
    InitParamListFrom({"x", "-x", "", "two words"}, QStringLiteral("/A B/P"), QStringLiteral("/nonexistent-desktop"));
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(0), QStringLiteral("/A B/P"));
    // Indexes out of range, negative or past the end, give an empty string.
    EXPECT_EQ(ParamStr(-1), QString());
    EXPECT_EQ(ParamStr(ParamCount() + 1), QString());
    // Only entries with a space are quoted when the line is joined.
    EXPECT_EQ(CommandLineText(), QStringLiteral("\"/A B/P\" -x \"two words\""));
    // HasParam ignores case but needs the whole entry to match, so "two" does not match "two
    // words".
    EXPECT_TRUE(HasParam(QStringLiteral("-X")));
    EXPECT_FALSE(HasParam(QStringLiteral("two")));
}

// Parameters come in this order: the command line, then the file beside the program, then the
// desktop file.
TEST(Params, ParameterFilesBesideProgramAndOnDesktop)
{
    QTemporaryDir dir;
    const QString prog = dir.filePath(QStringLiteral("bin/Plendo"));
    const QString desktop = dir.filePath(QStringLiteral("Desktop"));
    ASSERT_TRUE(testsupport::writeFile(prog, "#!/bin/sh\n"));
    // A quoted stretch left open on its line goes on over the next line.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("bin/Plendo.rtp")), "-S\r\n--Logging \"a\r\nb\"\r\n"));
    // The expected "été" shows that this file's bytes, including its leading mark, are read as
    // UTF-8.
    ASSERT_TRUE(testsupport::writeFile(desktop + QStringLiteral("/Plendo.rtp"), "\xEF\xBB\xBF-D \xC3\xA9t\xC3\xA9\n"));
    InitParamListFrom({"Plendo", "-A"}, prog, desktop);
    EXPECT_EQ(ParamList(), (QStringList{"-A", "-S", "--Logging", "a b", "-D", QStringLiteral("été")}));
}

TEST(Params, AnsiParameterFileReadsAsWindows1252)
{
    QTemporaryDir dir;
    const QString prog = dir.filePath(QStringLiteral("Plendo"));
    // A byte sequence that is not valid UTF-8 falls back to Windows-1252, so "caf" plus 0xE9 reads
    // as "café".
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("Plendo.rtp")), "caf\xE9"));
    InitParamListFrom({"Plendo"}, prog, dir.filePath(QStringLiteral("none")));
    EXPECT_EQ(ParamList(), QStringList{QStringLiteral("café")});
}

// ParamFileFor tries the full name first, then the name cut at the dash, then cut at the space. If
// no candidate file exists, it returns the last candidate formed.
TEST(Params, ShorterNameFallbacks)
{
    QTemporaryDir dir;
    const QString d = dir.path() + u'/';
    // Only the name before the dash exists.
    ASSERT_TRUE(testsupport::writeFile(d + QStringLiteral("Plendo.rtp"), "-x"));
    EXPECT_EQ(ParamFileFor(d + QStringLiteral("Plendo-Ravovu")), d + QStringLiteral("Plendo.rtp"));
    EXPECT_EQ(ParamFileFor(d + QStringLiteral("Plendo Demo-Ravovu")), d + QStringLiteral("Plendo.rtp"));
    // The name's own file wins when it exists.
    ASSERT_TRUE(testsupport::writeFile(d + QStringLiteral("Plendo-Ravovu.rtp"), "-y"));
    EXPECT_EQ(ParamFileFor(d + QStringLiteral("Plendo-Ravovu")), d + QStringLiteral("Plendo-Ravovu.rtp"));
    // Without any file, the last name formed is used.
    EXPECT_EQ(ParamFileFor(d + QStringLiteral("Other Name")), d + QStringLiteral("Other.rtp"));
}

// The parameter file is chosen by the link's name, not the target's, so "-WRONG" must not appear.
// Entry 0 is the link path itself.
TEST(Params, LinkToProgramReadsItsOwnParameterFile)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("Plendo-Ravovu"));
    ASSERT_TRUE(QFile::link(QStringLiteral(PRINT_PARAMS), link));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("Plendo-Ravovu.rtp")), "--Logging\n"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("Plendo.rtp")), "-WRONG\n"));
    QString out;
    // HOME and XDG_DESKTOP_DIR are redirected so that no real desktop parameter file is read.
    const int rc = testsupport::runProgram(link, {QStringLiteral("-S")}, &out, 30000,
                                           {QStringLiteral("HOME=") + dir.path(), QStringLiteral("XDG_DESKTOP_DIR=") + dir.filePath("none")});
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("0:%1\n1:-S\n2:--Logging\n").arg(link));
}

// argv[0] is the bare name and PATH leaves out the current folder. Entry 0 must be the real
// program's canonical path, not the same-named file in the working folder, and that folder's
// parameter file is not read.
TEST(Params, SameNamedFileInTheCurrentFolderNeverBecomesEntry0)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("print_params")), "x"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("print_params.rtp")), "-FromTheCurrentFolder\n"));
    QString out;
    // Started under its bare name from a folder that holds a file of that name, not on PATH.
    const int rc = testsupport::runProgram(QStringLiteral("/bin/bash"),
                                           {QStringLiteral("-c"), QStringLiteral("exec -a print_params \"$0\""), QStringLiteral(PRINT_PARAMS)},
                                           &out, 30000, {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + dir.path()},
                                           dir.path());
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("0:%1\n").arg(QFileInfo(QStringLiteral(PRINT_PARAMS)).canonicalFilePath()));
}

// env finds the bare name through PATH, and entry 0 becomes the absolute path of the link that was
// found, not the link's target.
TEST(Params, ProgramStartedFromPathGetsAbsoluteEntry0)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("plendo-test-link"));
    ASSERT_TRUE(QFile::link(QStringLiteral(PRINT_PARAMS), link));
    QString out;
    // env runs it by its bare name through a PATH that holds its folder.
    const int rc = testsupport::runProgram(QStringLiteral("/usr/bin/env"),
                                           {QStringLiteral("PATH=") + dir.path() + QStringLiteral(":/usr/bin:/bin"),
                                            QStringLiteral("HOME=") + dir.path(), QStringLiteral("plendo-test-link")},
                                           &out);
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("0:%1\n").arg(link));
}

TEST(Params, ParameterFilesThatAreNotRegularFilesAreSkipped)
{
    // A FIFO of that name would block start-up for ever; a folder has nothing to read.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("print_params"));
    ASSERT_TRUE(QFile::link(QStringLiteral(PRINT_PARAMS), link));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("print_params.rtp"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Desktop/print_params.rtp"))));
    QString out;
    // The 30-second limit turns a start-up blocked on the FIFO into a failure rather than a hang.
    const int rc = testsupport::runProgram(link, {QStringLiteral("-S")}, &out, 30000,
                                           {QStringLiteral("HOME=") + dir.path(), QStringLiteral("XDG_DESKTOP_DIR=") + dir.filePath("Desktop")});
    ASSERT_EQ(rc, 0) << out.toStdString();
    // Neither the FIFO nor the folder adds parameters.
    EXPECT_EQ(out, QStringLiteral("0:%1\n1:-S\n").arg(link));
}

TEST(Params, ParameterFileBesideAProgramWhosePathIsNotUtf8)
{
    QTemporaryDir dir;
    // The program lies in "bin\xFF"; "bin" is a link to it, so that Qt can name the way there.
    ASSERT_EQ(::mkdir((QFile::encodeName(dir.path()) + "/bin\xFF").constData(), 0700), 0);
    ASSERT_EQ(::symlink("bin\xFF", QFile::encodeName(dir.filePath(QStringLiteral("bin"))).constData()), 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(PRINT_PARAMS), dir.filePath(QStringLiteral("bin/print_params"))));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("bin/print_params.rtp")), "-FromBeside\n"));
    QString out;
    // Started by a relative name from the linked folder. The parameter file beside the program
    // must still be found through the folder whose name is not valid UTF-8.
    const int rc = testsupport::runProgram(QStringLiteral("./print_params"), {QStringLiteral("-S")}, &out, 30000,
                                           {QStringLiteral("HOME=") + dir.path(), QStringLiteral("XDG_DESKTOP_DIR=") + dir.filePath("none")},
                                           dir.filePath(QStringLiteral("bin")));
    ASSERT_EQ(rc, 0) << out.toStdString();
    // Only the end is checked, since the leading path holds the non-UTF-8 byte.
    EXPECT_TRUE(out.endsWith(QStringLiteral("/print_params\n1:-S\n2:-FromBeside\n"))) << out.toStdString();
}
