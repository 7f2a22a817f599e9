// Replaces the user's presentation list by the children of xml, forgetting what it held first.
#pragma once

#include <QString>

#include "PlendoMain.h"
#include "XML.h"

inline void ReplaceUserList(TfPlendo &form, TXMLElement *list, const QString &xml)
{
    while (list->ElementCount() > 0) {
        form.ForgetElement(list->Element(0));
        list->DeleteElement(list->Element(0));
    }
    TXMLElement parsed;
    parsed.XMLFromString(xml);
    while (parsed.ElementCount() > 0) {
        TXMLElement *child = parsed.Element(0);
        parsed.RemoveElement(child);
        list->AddElement(child);
    }
}
