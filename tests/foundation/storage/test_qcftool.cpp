/*
 * Runs the built qcftool as a child process and checks its commands: pack builds a container from
 * a folder, ls lists entries, info prints header details and cat writes the bytes of one entry.
 * Each test packs files from a temporary folder and reads the result back through the tool and
 * through TQuilFileSystem, so the tool's output and the library's reader must agree on the format.
 * Failure cases expect exit code 1 and a message naming the file and the reason. After a failed
 * pack neither the output nor its .part file may remain.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "QFSImageFile.h"
#include "TestSupport.h"

using testsupport::readFile;
using testsupport::runProgram;
using testsupport::writeFile;

namespace {

QString Tool()
{
    // The program is looked for at tools/qcftool/qcftool under the build folder.
    return testsupport::buildDir() + QStringLiteral("/tools/qcftool/qcftool");
}

int Qcf(const QStringList &args, QString *out = nullptr)
{
    // Returns the exit code, and when out is given fills it with the captured text, which the
    // tests check for both listings and error messages.
    return runProgram(Tool(), args, out);
}

} // namespace

TEST(Qcftool, PacksListsAndPrintsBothVersionsPlainAndScrambled)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    // Each byte is i mod 251, so its value depends on its position and a shifted or cut-short read
    // gives a mismatch.
    QByteArray binary(70000, Qt::Uninitialized);
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i % 251);
    ASSERT_TRUE(writeFile(src + QStringLiteral("/a.jpg"), binary));
    ASSERT_TRUE(writeFile(src + QStringLiteral("/Sub/B.jpg"), "b"));
    ASSERT_TRUE(writeFile(src + QStringLiteral("/c.png"), "c"));

    struct Case {
        QStringList options;
        int version;
        QString key;
    };
    // The four cases are the defaults (version 1, no key), version 0, a key with version 1, and an
    // empty --key value with version 0. The key check further down is skipped for the last case
    // because c.key is empty.
    const Case cases[] = {{{}, 1, {}},
                          {{QStringLiteral("--version"), QStringLiteral("0")}, 0, {}},
                          {{QStringLiteral("--key"), QStringLiteral("Demo2024")}, 1, QStringLiteral("Demo2024")},
                          {{QStringLiteral("--key"), QString(), QStringLiteral("--version"), QStringLiteral("0")}, 0, {}}};
    int n = 0;
    for (const Case &c : cases) {
        const QString out = dir.filePath(QStringLiteral("c%1.qcf").arg(n++));
        QString text;
        ASSERT_EQ(Qcf(QStringList{QStringLiteral("pack"), out, src} + c.options, &text), 0) << text.toStdString();
        ASSERT_EQ(Qcf({QStringLiteral("ls"), out}, &text), 0) << text.toStdString();
        // Each line holds the size right-aligned in a 12-character field, two spaces, and the
        // stored name with a backslash separator.
        EXPECT_EQ(text, QStringLiteral("       70000  a.jpg\n           1  c.png\n           1  Sub\\B.jpg\n"));
        // A mask narrows the listing, matches without regard to case and prints names without
        // their folder prefix.
        ASSERT_EQ(Qcf({QStringLiteral("ls"), out, QStringLiteral("sub\\*.jpg")}, &text), 0);
        EXPECT_EQ(text, QStringLiteral("           1  B.jpg\n"));
        ASSERT_EQ(Qcf({QStringLiteral("info"), out}, &text), 0);
        EXPECT_TRUE(text.contains(QStringLiteral("format:%1").arg(c.version))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("Entries: 3")));
        // The Objfuscated: line appears exactly when --key was passed, even with an empty value.
        EXPECT_EQ(text.contains(QLatin1String("Objfuscated:")), c.options.contains(QLatin1String("--key")));

        // The library reads what the tool wrote, without being told the key.
        TQuilFileSystem qfs(out, true);
        EXPECT_EQ(qfs.FileVersion(), c.version);
        auto s = qfs.openStream(QStringLiteral("a.jpg"), oaCreateNever);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->ReadAll(), binary);
        if (c.version == 1) {
            // Entry ages are checked only for version 1.
            EXPECT_GT(qfs.FileAge(QStringLiteral("sub\\b.jpg")), 0);
        }
        if (!c.key.isEmpty()) {
            EXPECT_TRUE(qfs.FileInformation().contains(QStringLiteral("Key: ") + c.key));
        }
    }
    // No c0.qcf.part file may remain after a successful pack.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("c0.qcf.part"))));
}

TEST(Qcftool, CatWritesTheEntryBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("src/t.txt")), "line one\nline two\n"));
    const QString out = dir.filePath(QStringLiteral("t.qcf"));
    ASSERT_EQ(Qcf({QStringLiteral("pack"), out, dir.filePath(QStringLiteral("src")), QStringLiteral("--key"), QStringLiteral("Kx9")}), 0);
    QString text;
    // The key follows the container name after "@", and the entry name matches without regard to
    // case.
    ASSERT_EQ(Qcf({QStringLiteral("cat"), out + QStringLiteral("@Kx9"), QStringLiteral("T.TXT")}, &text), 0);
    EXPECT_EQ(text, QStringLiteral("line one\nline two\n"));
}

TEST(Qcftool, ErrorsNameTheFileAndTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "a"));
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString out = dir.filePath(QStringLiteral("o.qcf"));
    // The file starts like a container header and then holds junk, so info and cat must report a
    // format error.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("bad.qcf")), QByteArray("Quil2FileSystem ") + QByteArray(9, '\0') + "garbage!"));
    struct Case {
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("pack"), out, src, QStringLiteral("--key"), QStringLiteral("Q")}, out + QStringLiteral(": key refused")},
        {{QStringLiteral("pack"), out, src, QStringLiteral("--key"), QStringLiteral("ABCD0")}, QStringLiteral("cannot be recovered")},
        {{QStringLiteral("pack"), out, src, QStringLiteral("--version"), QStringLiteral("2")}, QStringLiteral("must be 0 or 1")},
        {{QStringLiteral("pack"), out, dir.filePath(QStringLiteral("none"))}, QStringLiteral("none: not a folder")},
        {{QStringLiteral("info"), dir.filePath(QStringLiteral("bad.qcf"))}, QStringLiteral("bad.qcf: QFS File format error")},
        {{QStringLiteral("ls"), dir.filePath(QStringLiteral("missing.qcf"))}, QStringLiteral("missing.qcf")},
        {{QStringLiteral("cat"), dir.filePath(QStringLiteral("bad.qcf")), QStringLiteral("x")}, QStringLiteral("QFS File format error")},
        {{QStringLiteral("frobnicate")}, QStringLiteral("usage:")},
    };
    for (const Case &c : cases) {
        QString text;
        // Every case must exit with 1, and the output must contain the expected name or reason.
        EXPECT_EQ(Qcf(c.args, &text), 1) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
    }
    // None of the refused packs may leave o.qcf or its .part file behind.
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".part")));
    // Messages about the command line carry the program's name once.
    for (const QStringList &args : {QStringList(), QStringList{QStringLiteral("frobnicate")}}) {
        QString text;
        EXPECT_EQ(Qcf(args, &text), 1);
        EXPECT_TRUE(text.startsWith(args.isEmpty() ? QLatin1String("qcftool: no command\n")
                                                   : QLatin1String("qcftool: unknown command")))
            << text.toStdString();
    }

    ASSERT_EQ(Qcf({QStringLiteral("pack"), out, src}), 0);
    QString text;
    EXPECT_EQ(Qcf({QStringLiteral("cat"), out, QStringLiteral("b.txt")}, &text), 1);
    // A missing entry is reported with the container's name and the entry name in quotes.
    EXPECT_TRUE(text.contains(out + QStringLiteral(": no entry \"b.txt\""))) << text.toStdString();
}

TEST(Qcftool, PacksARelativeFolderAndRefusesNamesThatDifferOnlyInCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "a"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("src/Sub/b.txt")), "bb"));
    QString text;
    // The tool runs with dir as its working folder, so both rel.qcf and src are resolved relative
    // to it.
    ASSERT_EQ(runProgram(Tool(), {QStringLiteral("pack"), QStringLiteral("rel.qcf"), QStringLiteral("src")}, &text,
                         60000, {}, dir.path()), 0)
        << text.toStdString();
    ASSERT_EQ(Qcf({QStringLiteral("ls"), dir.filePath(QStringLiteral("rel.qcf"))}, &text), 0);
    EXPECT_EQ(text, QStringLiteral("           1  a.txt\n           2  Sub\\b.txt\n"));

    // Container names ignore case: one of the two files would silently replace the other.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("src/SUB/B.TXT")), "other"));
    const QString out = dir.filePath(QStringLiteral("case.qcf"));
    // Sub/b.txt and SUB/B.TXT differ only in case, so pack fails and writes nothing.
    EXPECT_EQ(Qcf({QStringLiteral("pack"), out, dir.filePath(QStringLiteral("src"))}, &text), 1);
    EXPECT_TRUE(text.contains(QLatin1String("b.txt")) && text.contains(QLatin1String("same name"))) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // Case is ignored beyond ASCII too: "ÄRGER.txt" and "ärger.TXT" are one name.
    QTemporaryDir other;
    ASSERT_TRUE(writeFile(other.filePath(QStringLiteral("src/ÄRGER.txt")), "1"));
    ASSERT_TRUE(writeFile(other.filePath(QStringLiteral("src/ärger.TXT")), "2"));
    // The two names differ only in non-ASCII case, and pack must still refuse them.
    EXPECT_EQ(Qcf({QStringLiteral("pack"), out, other.filePath(QStringLiteral("src"))}, &text), 1);
    EXPECT_TRUE(text.contains(QLatin1String("same name"))) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(Qcftool, AnOutputThatCannotBeWrittenFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "a"));
    const QString out = dir.filePath(QStringLiteral("o.qcf"));
    ASSERT_EQ(Qcf({QStringLiteral("pack"), out, dir.filePath(QStringLiteral("src"))}), 0);
    // A short output stays in the C library's buffer until exit; its failure must still count.
    const QStringList commands[] = {{QStringLiteral("cat"), out, QStringLiteral("a.txt")},
                                    {QStringLiteral("ls"), out},
                                    {QStringLiteral("info"), out}};
    for (const QStringList &args : commands) {
        QProcess p;
        // /dev/full accepts the open but fails every write, so the error shows up only when the
        // tool's buffered output is flushed.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(Tool(), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1) << args[0].toStdString();
        // The error message must name stdout.
        EXPECT_TRUE(p.readAllStandardError().contains("stdout")) << args[0].toStdString();
    }
}
