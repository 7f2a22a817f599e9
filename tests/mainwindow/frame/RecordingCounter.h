#pragma once
// Usage counters for the tests: each records one kind of call and ignores everything else.
#include <gtest/gtest.h>

#include <QAction>
#include <QStringList>

#include "UsageCounter.h"

// Counts nothing; the recording counters below take up one call each.
class TIgnoringCounter : public IUsageCounter {
public:
    void TrackAction(QAction *, bool) override {}
    void TrackAction(const QString &, QAction *, bool) override {}
    void TrackString(const QString &, bool) override {}
    void TrackStringChange(const QString &) override {}
    void TrackControl(QObject *, bool) override {}
    void TrackCheckBox(QObject *) override {}
    void TrackRadioGroup(QObject *) override {}
    void TrackUpDown(QObject *, TUDBtnType) override {}
    void TrackClearLast() override {}
    void SetTracking(bool) override {}
    bool Tracking() const override { return true; }
    void fromXML(const TXMLElement &) override {}
    void toXML(TXMLElement &) override {}
};

// Records the names of the actions it is asked to count (always with the no-repeat flag off, as
// the action list counts).
class TRecordingCounter : public TIgnoringCounter {
public:
    QStringList *actions;
    explicit TRecordingCounter(QStringList *into) : actions(into) {}
    using TIgnoringCounter::TrackAction;
    void TrackAction(QAction *anAction, bool noRepeat) override
    {
        EXPECT_FALSE(noRepeat);
        actions->append(anAction->objectName());
    }
};

// Records the usage strings it is asked to count.
class TStringCounter : public TIgnoringCounter {
public:
    QStringList *strings;
    explicit TStringCounter(QStringList *into) : strings(into) {}
    void TrackString(const QString &s, bool) override { strings->append(s); }
};

// Records the changed texts it is asked to count.
class TTextChangeCounter : public TIgnoringCounter {
public:
    QStringList *texts;
    explicit TTextChangeCounter(QStringList *into) : texts(into) {}
    void TrackStringChange(const QString &s) override { texts->append(s); }
};
