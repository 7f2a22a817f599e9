#pragma once
// What the main window counts through: commands, controls, named events and option changes.
// The usage collector implements it; until it is there a stand-in keeps the statistics file as it
// was read and records the calls. Everything runs on the GUI thread.
#include <QString>

class QAction;
class QObject;
class TXMLElement;

class IUsageCounter {
public:
    virtual ~IUsageCounter() = default;

    // Counting (only while tracking is on).
    virtual void TrackAction(QAction *anAction, bool noRepeat) = 0;
    virtual void TrackString(const QString &aString, bool noRepeat) = 0;
    virtual void TrackStringChange(const QString &aString) = 0;
    virtual void TrackControl(QObject *aControl, bool noRepeat) = 0;
    virtual void TrackClearLast() = 0;
    virtual void SetTracking(bool on) = 0;
    virtual bool Tracking() const = 0;

    // The statistics document ("STATS") read from and written to the statistics file.
    virtual void fromXML(const TXMLElement &xmlE) = 0;
    virtual void toXML(TXMLElement &xmlE) = 0;
};
