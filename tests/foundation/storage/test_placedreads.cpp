// Reads of files another user can put in place (shared presentations, session files, pictures,
// update lists): a FIFO, a link to a device or a folder under the name is refused with the
// reason and left as it is, without blocking; a huge file is refused by its size.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FifoWatchdog.h"
#include "PlacedFile.h"
#include "Stream.h"
#include "TestSupport.h"
#include "TextFile.h"
#include "XML.h"

namespace {

// One reader of the program: "" when it read the file, else the reason it gave.
struct Reader {
    const char *what;
    std::function<QString(const QString &)> read;
};

QString Reason(const std::function<void()> &read)
{
    try {
        read();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

const Reader kReaders[] = {
    {"XML document (presentations, session files, update lists)",
     [](const QString &f) { return Reason([&] { TXML().XMLFromFile(f); }); }},
    {"text file", [](const QString &f) {
         QString text;
         return ReadTextFile(f, text) ? QString() : QStringLiteral("refused");
     }},
    {"picture or container stream", [](const QString &f) { return Reason([&] { TFileStream(f, TFileMode::fmOpenRead); }); }},
    {"stream opened for writing too",
     [](const QString &f) { return Reason([&] { TFileStream(f, TFileMode::fmOpenReadWrite); }); }},
    {"picture, logo or thumbnail streamed to its decoder", [](const QString &f) {
         TPlacedFile result;
         return OpenPlacedDevice(f, kPlacedFileCap, &result) ? QString() : result.error;
     }},
};

} // namespace

TEST(PlacedReads, NotARegularFileIsRefusedWithoutBlockingAndLeftAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("Plendo520250101.upd"));
    const struct {
        const char *what;
        std::function<bool()> make;
    } kinds[] = {
        {"fifo", [&] { return ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0; }},
        {"link to /dev/zero", [&] { return QFile::link(QStringLiteral("/dev/zero"), name); }},
        {"folder", [&] { return QDir().mkpath(name); }},
    };
    for (const auto &kind : kinds) {
        for (const Reader &reader : kReaders) {
            SCOPED_TRACE(std::string(kind.what) + ", " + reader.what);
            QDir(name).removeRecursively();
            QFile::remove(name);
            ASSERT_TRUE(kind.make());
            FifoWatchdog dog(name);
            const QString reason = reader.read(name);
            EXPECT_FALSE(dog.Rescued()) << "the read blocked";
            EXPECT_FALSE(reason.isEmpty());
            if (reason != QLatin1String("refused")) {
                EXPECT_TRUE(reason.contains(name)) << reason.toStdString();
            }
            // Left as it was.
            EXPECT_FALSE(QFileInfo(name).isFile());
            EXPECT_TRUE(QFileInfo::exists(name) || QFileInfo(name).isSymLink());
        }
    }
}

TEST(PlacedReads, HugeSparseDocumentIsRefusedBySize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("shared.vuv"));
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write("<SEQUENCE/>") > 0);
        ASSERT_TRUE(f.resize(kPlacedFileCap + 1)); // sparse: no disk space taken
    }
    const QString reason = kReaders[0].read(name);
    EXPECT_TRUE(reason.contains(QStringLiteral("too large"))) << reason.toStdString();
    EXPECT_EQ(kReaders[1].read(name), QStringLiteral("refused"));
    EXPECT_EQ(ReadPlacedFile(name).status, TPlacedStatus::TooLarge);
    TPlacedFile streamed;
    EXPECT_EQ(OpenPlacedDevice(name, kPlacedFileCap, &streamed), nullptr);
    EXPECT_EQ(streamed.status, TPlacedStatus::TooLarge);
    EXPECT_NE(OpenPlacedDevice(name, kPlacedFileCap + 1, &streamed), nullptr) << "within its cap a file opens";
    // A document within the cap still reads.
    ASSERT_TRUE(testsupport::writeFile(name, QByteArray("<SEQUENCE Name=\"a\"/>")));
    TXML xml;
    xml.XMLFromFile(name);
    ASSERT_NE(xml.FirstElement(QStringLiteral("SEQUENCE")), nullptr);
}
