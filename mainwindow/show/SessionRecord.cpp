#include "SessionRecord.h"

#include <QAction>

#include "XML.h"

TSessionRecord::TSessionRecord(QAction *action) : aSessionRecord(action) {}

TSessionRecord::~TSessionRecord() = default;

bool TSessionRecord::Recording() const
{
    return aSessionRecord->isChecked();
}

void TSessionRecord::StartRecording()
{
    if (!SessionRecordXML)
        SessionRecordXML = std::make_unique<TXMLElement>(QStringLiteral("SESSION"));
    aSessionRecord->setChecked(true);
}

void TSessionRecord::aSessionRecordExecute()
{
    if (!aSessionRecord->isChecked() && SessionRecordXML)
        SessionRecordXML->NewElement(QStringLiteral("END"));
}

void TSessionRecord::DropLastElement()
{
    if (SessionRecordXML && SessionRecordXML->ElementCount() > 0)
        SessionRecordXML->DeleteElement(SessionRecordXML->Element(SessionRecordXML->ElementCount() - 1));
}
