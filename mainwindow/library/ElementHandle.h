#pragma once
// Which element a control stands for: a typed handle in the control's dynamic property
// "element" (a control's "Tag" stays an ordinary small number: the templates mark their shapes
// with 1 and 2). Code that looks for the element of a control climbs the parents.
//
// An element may be freed only after TfPlendo::ForgetElement has cleared every reference to it;
// the functions here clear the handles of a widget tree. GUI thread only.
#include <QMetaType>

class QWidget;
class TXMLElement;
class TXMLElementHolder;

struct TElementHandle {
    TXMLElement *element = nullptr;
    bool operator==(const TElementHandle &) const = default;
};
Q_DECLARE_METATYPE(TElementHandle)

inline constexpr char kElementProperty[] = "element";

// The element the control itself holds (none when unset).
TXMLElement *ControlElement(const QWidget *control);
// Sets (or, with null, removes) the control's handle.
void SetControlElement(QWidget *control, TXMLElement *element);
// The element of the control or of its nearest ancestor that holds one.
TXMLElement *ElementOfControl(const QWidget *control);
// Removes the handles of the control and all its descendants (a clone going back to its pool).
void ClearElementHandles(QWidget *root);
// Removes, in root and its descendants, every handle of an element that lies in subtree
// (subtree itself or one of its descendants); returns how many were removed.
int ForgetElementHandles(QWidget *root, const TXMLElementHolder *subtree);
// Whether element is subtree or lies below it.
bool ElementInSubtree(const TXMLElement *element, const TXMLElementHolder *subtree);
