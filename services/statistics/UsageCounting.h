#pragma once
// What the windows count through (IUsageCounter) and what the usage data viewer reads
// (IUsageStatistics). The usage collector (CollectStats.h) answers both; the main window owns it
// and hands it on as these interfaces, so that neither side needs the other. GUI thread only.
#include <memory>

#include <QString>

class QAction;
class QObject;
class TXMLElement;

// The button of an up-down control: btNext is the upper ("Up"), btPrev the lower ("Down").
enum class TUDBtnType { btNext, btPrev };

class IUsageCounter {
public:
    virtual ~IUsageCounter() = default;

    // Counting (only while tracking is on). A control or action keeps its counter's tag in its
    // "HelpContext" property once counted; a -1 there excludes it.
    virtual void TrackAction(QAction *anAction, bool noRepeat) = 0;
    // As above, named prefix + "\" + the action's name (windows with actions of their own).
    virtual void TrackAction(const QString &prefix, QAction *anAction, bool noRepeat) = 0;
    virtual void TrackString(const QString &aString, bool noRepeat) = 0;
    virtual void TrackStringChange(const QString &aString) = 0;
    virtual void TrackControl(QObject *aControl, bool noRepeat) = 0;
    // A check box (any object with a "checked" property): <name>:off or <name>:on.
    virtual void TrackCheckBox(QObject *aCheckBox) = 0;
    // A radio group (a QGroupBox whose "radioGroup" property is true): <name>:<checked item's caption>.
    virtual void TrackRadioGroup(QObject *aRadioGroup) = 0;
    // An up-down control's button: <name>:Up or <name>:Down.
    virtual void TrackUpDown(QObject *aUD, TUDBtnType kind) = 0;
    virtual void TrackClearLast() = 0;
    virtual void SetTracking(bool on) = 0;
    virtual bool Tracking() const = 0;

    // The statistics document ("STATS") read from and written to the statistics file.
    virtual void fromXML(const TXMLElement &xmlE) = 0;
    virtual void toXML(TXMLElement &xmlE) = 0;
};

// What the usage data viewer needs of the collector.
class IUsageStatistics {
public:
    virtual ~IUsageStatistics() = default;
    // The counters' document in the attribute layout: "STATS" with "DATES" (DATESTART) and
    // "DATA" (one attribute per counter, an "x-" attribute holding "name=count" for a name that is
    // no XML name). The caller owns it.
    virtual std::unique_ptr<TXMLElement> asXML() = 0;
    virtual int TagFromString(const QString &name) = 0;
    virtual QString StringFromTag(int tag) = 0;
    // The event-code table's name for a code; empty when the table has none.
    virtual QString EventName(int code) = 0;
};
