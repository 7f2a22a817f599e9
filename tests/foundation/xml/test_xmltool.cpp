// xmltool drives the reader, writer, differ and merger from the command line.
#include <gtest/gtest.h>

#include "QtPrint.h"

#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

// The tool's executable under the build folder.
QString tool()
{
    return testsupport::buildDir() + QStringLiteral("/tools/xmltool/xmltool");
}

} // namespace

TEST(XMLTool, CatDiffMergeAndErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("base.xml"));
    const QString now = dir.filePath(QStringLiteral("new.xml"));
    const QString diff = dir.filePath(QStringLiteral("diff.xml"));
    // The base file uses LF endings, indentation and a UTF-8 é. The new file reorders the
    // elements, changes a value and an attribute, and adds J.
    ASSERT_TRUE(testsupport::writeFile(base, "<L>\n  <I Name=\"a\" X=\"1\"/>\n  <I Name=\"b\">caf\xC3\xA9</I>\n</L>\n"));
    ASSERT_TRUE(testsupport::writeFile(now, "<L><I Name=\"b\">caf\xC3\xA9!</I>\n<I Name=\"a\" X=\"2\"/>\n<J/></L>"));

    QString out;
    ASSERT_EQ(testsupport::runProgram(tool(), {"cat", base}, &out), 0) << out.toStdString();
    // cat rewrites with CRLF, drops the indentation and writes é as &#233;.
    EXPECT_EQ(out, QStringLiteral("<?xml version=\"1.0\"?>\r\n<L>\r\n<I Name=\"a\" X=\"1\"/>\r\n<I Name=\"b\">caf&#233;</I>\r\n</L>\r\n"));

    QString expected;
    ASSERT_EQ(testsupport::runProgram(tool(), {"cat", now}, &expected), 0);
    ASSERT_EQ(testsupport::runProgram(tool(), {"diff", base, now}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("plendo:"))) << out.toStdString();
    ASSERT_TRUE(testsupport::writeFile(diff, out.toUtf8()));
    // Applying the diff to the base must give the new file exactly as cat writes it.
    ASSERT_EQ(testsupport::runProgram(tool(), {"merge", base, diff}, &out), 0) << out.toStdString();
    EXPECT_EQ(out, expected);

    // No changes: a header-only difference, which merges back to the base.
    ASSERT_EQ(testsupport::runProgram(tool(), {"diff", base, base}, &out), 0);
    // Identical files give a difference holding only the header line.
    EXPECT_EQ(out, QStringLiteral("<?xml version=\"1.0\"?>\r\n"));
    ASSERT_TRUE(testsupport::writeFile(diff, out.toUtf8()));
    QString baseOut;
    ASSERT_EQ(testsupport::runProgram(tool(), {"cat", base}, &baseOut), 0);
    ASSERT_EQ(testsupport::runProgram(tool(), {"merge", base, diff}, &out), 0);
    EXPECT_EQ(out, baseOut);

    // A truncated file is an error with the reader's message, never a partial document.
    const QString cut = dir.filePath(QStringLiteral("cut.xml"));
    ASSERT_TRUE(testsupport::writeFile(cut, "<L>\r\n<I Name=\"a\"/>\r\n"));
    EXPECT_EQ(testsupport::runProgram(tool(), {"cat", cut}, &out), 1);
    // Exit status 1 and "xmltool: <path>: <message>". The text is 20 characters long, so the
    // reader reports position 21.
    EXPECT_EQ(out, QStringLiteral("xmltool: %1: Malformed XML (the text ends inside element L at position 21)\n").arg(cut));
    EXPECT_EQ(testsupport::runProgram(tool(), {"merge", base, cut}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("the text ends inside element L"))) << out.toStdString();
    EXPECT_EQ(testsupport::runProgram(tool(), {"cat", dir.filePath(QStringLiteral("none.xml"))}, &out), 1);
    EXPECT_TRUE(out.startsWith(QStringLiteral("xmltool: "))) << out.toStdString();
    // A diff given only one file exits with 2, apart from the 1 of a read failure.
    EXPECT_EQ(testsupport::runProgram(tool(), {"diff", base}, &out), 2);
}
