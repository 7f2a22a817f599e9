/*
 * Sets up a fixture whose Start writes the shared form catalogue, starts the program and shows the
 * form at a size wide enough for the log's columns. Start must run before any other helper, since
 * each one reads the form. The hook set in Start appends every seam name to seams, and the
 * installed counter records usage strings into counted. Add builds record entries from short
 * descriptions with timestamps a minute apart, while Kinds, Cell, HoverCell and ClickCell read or
 * drive the rebuilt log grid.
 */
#pragma once
// A shown main form on a temporary home for the session log and preview tests: a record built
// from a compact description, the log or the preview page shown, usage strings recorded.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "../FormHome.h"
#include "../frame/RecordingCounter.h"
#include "DataTestSupport.h"
#include "FormWait.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "SessionLog.h"
#include "SessionLogGrid.h"
#include "SessionPreview.h"
#include "SessionRecord.h"
#include "TestSupport.h"
#include "TimeStamp.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

class SessionLogHome : public FormHome {
protected:
    void Start()
    {
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), datatest::kFormCatalogue));
        StartAs(QStringLiteral("Plendo"), QStringList{QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                                      QStringLiteral("--NOPREFLIGHT")});
        // Set before the form is constructed, so seams reached while it is built are recorded too.
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams << name; };
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        ASSERT_TRUE(form->UserData());
        form->SetUsageCounter(std::make_unique<TStringCounter>(&counted));
        form->show();
        // The window is exposed before the resize, so the size set below is the one the log lays
        // out in.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Room for every column of the log (the start-up restores a smaller window).
        form->resize(1400, 800);
        QCoreApplication::processEvents();
    }
    // Shows the log page (its dock handler rebuilds the log).
    void ShowLog()
    {
        // The action only requests the page; the wait covers the dock becoming visible, and
        // processEvents lets the rebuild and layout it triggers finish.
        form->Actions().Execute(QStringLiteral("aSessionLog"));
        ASSERT_TRUE(WaitUntil([&] { return form->Frame().bpSessionLog->isVisible(); }));
        QCoreApplication::processEvents();
    }
    void ShowPreview()
    {
        form->Actions().Execute(QStringLiteral("aSessionPreview"));
        ASSERT_TRUE(WaitUntil([&] { return form->Frame().bpSessionPreview->isVisible(); }));
        QCoreApplication::processEvents();
    }
    TXMLElement *Record() const { return form->UserData()->SessionRecordXML; }
    TSessionRecord &Session() const { return form->SessionRecord(); }
    TSessionLog &Log() const { return form->SessionLog(); }
    TSessionLogGrid *Grid() const { return form->SessionLog().dgSessionLog; }
    TSessionPreview &Preview() const { return form->SessionPreview(); }

    // Appends to the record: "i:Name" an item, "S:Title" a START, "E" an END; a minute apart.
    TXMLElement *Add(const QString &what)
    {
        TXMLElement *e = nullptr;
        // Drops the kind letter and its colon: "S:Morning" gives the title "Morning", and a bare
        // "E" gives an empty string. Only the first letter is tested, so any text not starting
        // with S or E becomes an item.
        const QString rest = what.mid(2);
        if (what.startsWith(QLatin1String("S"))) {
            e = Record()->NewElement(QStringLiteral("SESSIONMARKER"));
            e->SetAttribute(QStringLiteral("MARKTYPE"), QStringLiteral("START"));
            e->SetAttribute(QStringLiteral("TITLE"), rest);
        } else if (what.startsWith(QLatin1String("E"))) {
            e = Record()->NewElement(QStringLiteral("SESSIONMARKER"));
            e->SetAttribute(QStringLiteral("MARKTYPE"), QStringLiteral("END"));
        } else {
            // As an item shown from the library: its name, its display name.
            e = Record()->NewElement(QStringLiteral("MOVIE"));
            e->SetAttribute(QStringLiteral("Name"), QStringLiteral("m-") + rest);
            e->SetAttribute(QStringLiteral("DISPLAYNAME"), rest);
            e->SetAttribute(QStringLiteral("MOVIE"), rest + QStringLiteral(".mp4"));
        }
        // The count is taken after the new element was appended, so on an empty record the first
        // entry is stamped 09:01 and the next 09:02.
        const QDateTime at(QDate(2026, 3, 10), QTime(9, 0).addSecs(60 * Record()->ElementCount()));
        e->SetAttribute(QStringLiteral("TIMESTAMP"), QString::number(DateTimeToTimeStampValue(at)));
        return e;
    }
    void AddAll(const QStringList &items)
    {
        for (const QString &i : items)
            Add(i);
    }
    QList<int> Kinds() const
    {
        QList<int> kinds;
        // Row 0 of sessionData is left out, so index 0 of the returned list is sessionData row 1.
        for (size_t i = 1; i < Log().sessionData.size(); ++i)
            kinds << Log().sessionData[i]->kind;
        return kinds;
    }
    // Indexes sessionData directly with no bounds check, so row 0 here is the entry Kinds skips.
    QString Cell(int row, int col) const { return Log().sessionData[size_t(row)]->cells[col]; }
    // Takes column first, the reverse of Cell's row-then-column order.
    QPoint CellCentre(int col, int row) const { return Grid()->CellRect(col, row).center(); }
    void HoverCell(int col, int row)
    {
        const QPoint at = CellCentre(col, row);
        // A move with no buttons is sent straight to the viewport, so the grid's hover handling
        // runs at once without a real cursor.
        QMouseEvent move(QEvent::MouseMove, at, Grid()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(Grid()->viewport(), &move);
    }
    void ClickCell(int col, int row)
    {
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(col, row));
    }
    QString ShotsDir() const
    {
        const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
        // mkpath also succeeds when the folder already exists, so repeated calls are harmless.
        QDir().mkpath(shots);
        return shots;
    }

    // Seam names in the order the form reached them.
    QStringList seams;
    // Usage strings recorded by the counter installed in Start.
    QStringList counted;
};
