// The splash's place at start-up: centred on the monitor where the main form was last stored (the
// nearest one when that place lies off every monitor), on the primary screen without a stored
// place. The monitors are injected into the settings store: an X server for tests shows Qt one
// screen only.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "controls/AboutBox.h"
#include "foundation/Params.h"
#include "foundation/RegConfig.h"
#include "TestSupport.h"

namespace {

// Two monitors side by side, the second larger and with a bar at its top.
const QList<TMonitorInfo> kMonitors = {{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 984)},
                                       {QRect(1280, 0, 1600, 900), QRect(1280, 40, 1600, 860)}};

TEST(SplashPlacement, CentredOnTheMonitorOfTheStoredMainFormPlace)
{
    struct Row {
        const char *name;
        QRect stored; // the main form's stored place; empty: none
        QPoint centre;
    };
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const Row rows[] = {
        {"no stored place: the primary screen", QRect(), primary.center()},
        {"on the first monitor", QRect(100, 100, 900, 640), kMonitors[0].Bounds.center()},
        {"on the second monitor", QRect(1500, 100, 900, 640), kMonitors[1].Bounds.center()},
        {"across both, centre on the second", QRect(1000, 100, 900, 640), kMonitors[1].Bounds.center()},
        {"off every monitor, nearest the second", QRect(3500, 200, 900, 640), kMonitors[1].Bounds.center()},
        {"off every monitor, nearest the first", QRect(-2000, 300, 900, 640), kMonitors[0].Bounds.center()},
    };
    for (const Row &r : rows) {
        QTemporaryDir tmp;
        testsupport::EnvScope env;
        env.Set("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")));
        env.Set("XDG_CONFIG_DIRS", tmp.filePath(QStringLiteral("xdg")));
        InitParamListFrom({QStringLiteral("Plendo")}, tmp.filePath(QStringLiteral("bin/Plendo")));
        TRegConfig rc;
        rc.SetKeyBase(QStringLiteral("\\Software\\SplashPlacementTest"));
        rc.SetMonitors(kMonitors);
        if (!r.stored.isEmpty())
            rc.SaveLocation(QStringLiteral("fPlendo"), r.stored, true, false);

        // As the main form sets its splash up.
        TAboutBoxDlg about;
        about.SetRegConfig(&rc);
        about.SetPositionFormName(QStringLiteral("fPlendo"));
        about.SetSplashTime(60000);
        about.OnPreflightCheck = [] { return true; };
        // The splash shows while start-up waits for it; it is looked at, then ended.
        bool shown = false;
        QRect placed;
        QTimer::singleShot(0, [&] {
            if (TAboutBoxForm *splash = about.Form()) {
                shown = splash->isVisible();
                placed = splash->geometry();
                splash->close();
            }
        });
        about.Loaded();
        ASSERT_TRUE(shown) << r.name;
        EXPECT_LE((placed.center() - r.centre).manhattanLength(), 2) << r.name << ": at " << placed.x() << "," << placed.y();
        EXPECT_GT(placed.width(), 100) << r.name;
    }
    InitParamListFrom({QStringLiteral("test")}, QCoreApplication::applicationFilePath());
}

} // namespace
