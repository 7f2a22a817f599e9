/*
 * Links each widget to the XML element it stands for by storing a TElementHandle in a dynamic
 * property, and clears those links before elements are freed or widgets are reused. ControlElement
 * reads the handle of one widget, and ElementOfControl climbs the parent chain until it finds one.
 * The two clearing functions walk the whole widget tree. TFormElements::Forget applies the same
 * subtree test to the form's own element fields.
 */
#include "ElementHandle.h"

#include <QWidget>

#include "XML.h"

TXMLElement *ControlElement(const QWidget *control)
{
    if (!control)
        return nullptr;
    const QVariant v = control->property(kElementProperty);
    // A control that lacks the property, or holds a value of another type there, gives null.
    return v.canConvert<TElementHandle>() ? v.value<TElementHandle>().element : nullptr;
}

void SetControlElement(QWidget *control, TXMLElement *element)
{
    if (!control)
        return;
    if (element)
        control->setProperty(kElementProperty, QVariant::fromValue(TElementHandle{element}));
    else if (control->property(kElementProperty).isValid())
        control->setProperty(kElementProperty, QVariant());
}

TXMLElement *ElementOfControl(const QWidget *control)
{
    for (const QWidget *w = control; w; w = w->parentWidget())
        if (TXMLElement *e = ControlElement(w))
            return e;
    return nullptr;
}

void ClearElementHandles(QWidget *root)
{
    if (!root)
        return;
    SetControlElement(root, nullptr);
    // findChildren searches recursively, so grandchildren and deeper descendants are cleared too.
    for (QWidget *w : root->findChildren<QWidget *>())
        SetControlElement(w, nullptr);
}

bool ElementInSubtree(const TXMLElement *element, const TXMLElementHolder *subtree)
{
    return element && subtree && element->OwnedBy(subtree);
}

int ForgetElementHandles(QWidget *root, const TXMLElementHolder *subtree)
{
    if (!root || !subtree)
        return 0;
    int n = 0;
    const auto forget = [&](QWidget *w) {
        // A control whose element lies outside subtree keeps its handle; only matches are cleared
        // and counted.
        if (ElementInSubtree(ControlElement(w), subtree)) {
            SetControlElement(w, nullptr);
            ++n;
        }
    };
    forget(root);
    for (QWidget *w : root->findChildren<QWidget *>())
        forget(w);
    return n;
}

#include "FormElements.h"

int TFormElements::Forget(const TXMLElementHolder *subtree)
{
    int n = 0;
    // Each entry points at one of the form's element fields, so the field itself is set to null in
    // place.
    for (TXMLElement **field : All())
        if (ElementInSubtree(*field, subtree)) {
            *field = nullptr;
            ++n;
        }
    return n;
}
