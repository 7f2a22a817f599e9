// Many searches while the album they cover grows from a watched folder and albums are removed:
// the search threads must never meet the trees the GUI thread changes. Run under
// ThreadSanitizer by tests/tsan/run.sh (and under AddressSanitizer with the other tests).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include "GenericFileSystem.h"
#include "MainTimers.h"
#include "SearchTestSupport.h"
#include "TileListBuilder.h"

using namespace searchtest;

namespace {

class SearchStress : public SearchForm {};

TEST_F(SearchStress, TwoHundredSearchesWhileAnAlbumGrowsAndAnotherGoes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TXMLElement *albums = Data().AlbumsXML;
    // A second and a third album, removed while the searches run.
    for (const char *name : {"A2", "A3"}) {
        TXMLElement *a = albums->NewElement(QStringLiteral("ALBUM"));
        a->SetAttribute(QStringLiteral("Name"), QString::fromLatin1(name));
        a->NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("scan 0"));
    }
    TXMLElement *watched = albums->Element(0);
    // The album's folder is watched: every change appends the new pictures as the panes do.
    QFileSystemWatcher watcher({folder.path()});
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        TSearchRec sr;
        int result = NativeFileSystem().FindFirst(folder.path() + QStringLiteral("/*.*"), faArchive, sr);
        while (result == 0)
            form->Library().Builder().NextFolderPicture(folder.path(), result, sr, watched, kPictureExtensions);
    });
    const int before = watched->ElementCount();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 150 && !stop; ++i) {
            QFile f(folder.path() + QStringLiteral("/scan %1.jpg").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int taken = 0;
    for (int i = 0; i < 200; ++i) {
        SetText(i % 3 == 0 ? QStringLiteral("scan*%1").arg(i % 10) : QStringLiteral("implant"));
        const int before = S().Completions;
        S().bsSearchSearch(nullptr);
        // Every fourth search is overtaken by a keystroke before it can report.
        if (i % 4 == 1)
            S().bsSearchChange(nullptr);
        if (i == 100) {
            TXMLElement *gone = albums->Element(2);
            form->ForgetElement(gone);
            albums->DeleteElement(gone);
        }
        if (i == 150) {
            TXMLElement *gone = albums->Element(1);
            form->ForgetElement(gone);
            albums->DeleteElement(gone);
        }
        if (i % 4 != 1) {
            ASSERT_TRUE(WaitUntil([&] { return S().Completions > before; })) << i;
            ++taken;
        } else {
            form->Timers().tSearchDelay->stop();
        }
        if (State().searchResults) {
            for (const TXMLElement *e : State().searchResults->Elements())
                ASSERT_FALSE(e->Name().isEmpty());
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(S().Completions, taken);
    EXPECT_GT(watched->ElementCount(), before) << "the album grew while the searches ran";
    ASSERT_TRUE(WaitUntil([&] { return watched->ElementCount() == before + 150; }));
    EXPECT_EQ(albums->ElementCount(), 1);
    SearchNow(QStringLiteral("scan*"));
    EXPECT_EQ(State().searchResults->ElementCount(), watched->ElementCount() - 1) << "every appended picture is found";
}

} // namespace
