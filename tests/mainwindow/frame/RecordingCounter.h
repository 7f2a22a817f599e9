#pragma once
// A usage counter that records the names of the actions it is asked to count (always with the
// no-repeat flag off, as the action list counts) and ignores everything else.
#include <gtest/gtest.h>

#include <QAction>
#include <QStringList>

#include "UsageCounter.h"

class TRecordingCounter : public IUsageCounter {
public:
    QStringList *actions;
    explicit TRecordingCounter(QStringList *into) : actions(into) {}
    void TrackAction(QAction *anAction, bool noRepeat) override
    {
        EXPECT_FALSE(noRepeat);
        actions->append(anAction->objectName());
    }
    void TrackString(const QString &, bool) override {}
    void TrackStringChange(const QString &) override {}
    void TrackControl(QObject *, bool) override {}
    void TrackClearLast() override {}
    void SetTracking(bool) override {}
    bool Tracking() const override { return true; }
    void fromXML(const TXMLElement &) override {}
    void toXML(TXMLElement &) override {}
};

// A usage counter that records the usage strings it is asked to count and ignores everything else.
class TStringCounter : public IUsageCounter {
public:
    QStringList *strings;
    explicit TStringCounter(QStringList *into) : strings(into) {}
    void TrackAction(QAction *, bool) override {}
    void TrackString(const QString &s, bool) override { strings->append(s); }
    void TrackStringChange(const QString &) override {}
    void TrackControl(QObject *, bool) override {}
    void TrackClearLast() override {}
    void SetTracking(bool) override {}
    bool Tracking() const override { return true; }
    void fromXML(const TXMLElement &) override {}
    void toXML(TXMLElement &) override {}
};
