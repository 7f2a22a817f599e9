#pragma once
// The session record: whether a session is being recorded and the record's elements. The session
// parts fill in what a session holds; closing needs only the end mark and its removal.
//
// Owner: the main form. GUI thread.
#include <functional>
#include <memory>

class QAction;
class TXMLElement;

class TSessionRecord {
public:
    // action: the action list's aSessionRecord.
    explicit TSessionRecord(QAction *action);
    ~TSessionRecord();

    QAction *aSessionRecord = nullptr;
    std::unique_ptr<TXMLElement> SessionRecordXML;

    bool Recording() const;
    // Starts a record (the root element) and checks the action.
    void StartRecording();
    // The action's handler: when unchecked, the session ends with an end mark.
    void aSessionRecordExecute();
    // Drops the last element of the record (the end mark of a close that did not happen).
    void DropLastElement();
};
