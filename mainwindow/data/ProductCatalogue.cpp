/*
 * Reads the product configuration out of the catalogue tree and passes every decision to an
 * IProductTarget, changing the tree itself only where options, headings or adjusted elements are
 * marked. Defaults come from the current product's element and from every feature set; texts come
 * from the product's "STRING" elements. The "CONFIG" children are always walked from the last to
 * the first, so that an element earlier in document order is applied later and its value is the
 * one left standing. Tags and names are compared ignoring ASCII case.
 */
#include "ProductCatalogue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "PaneTitles.h"
#include "XML.h"

namespace {

// Used both as the "CONFIG" attribute that is read and as the attribute written on option
// definitions, where kTrue is the value set.
const QString kDisabled = QStringLiteral("DISABLED");
const QString kTrue = QStringLiteral("True");

// e must not be null; the tag is compared ignoring ASCII case.
bool Is(const TXMLElement *e, QStringView tag)
{
    return AsciiEqualText(e->Name(), tag);
}

// The "CONFIG" children of config, from the last to the first.
std::vector<TXMLElement *> ConfigsLastFirst(const TXMLElement *config)
{
    std::vector<TXMLElement *> list;
    if (!config)
        return list;
    const TXMLElementList &children = config->Elements();
    // Reverse order: for CONFIG children A, B, C the list is C, B, A, so a loop that assigns per
    // element ends with A.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (Is(*it, u"CONFIG"))
            list.push_back(*it);
    return list;
}

// An option holds its default in the Value attribute when that is set, else in its text.
void SetOptionDefault(TXMLElement *option, const QString &value)
{
    // Value is written only when it already holds text; an option whose Value is empty or absent
    // gets its text replaced, so no option gains a Value attribute here.
    if (!option->GetAttribute(QStringLiteral("Value")).isEmpty())
        option->SetAttribute(QStringLiteral("Value"), value);
    else
        option->SetValue(value);
}

// Copies every attribute of config except ADJUST onto target; each entry of Attributes() is
// "name=value", split at the first "=", so "Width=120" sets Width to "120". A null target (no
// element of that name) changes nothing.
void Adjust(TXMLElement *target, const TXMLElement *config)
{
    if (!target)
        return;
    for (const QString &entry : config->Attributes()) {
        const qsizetype eq = entry.indexOf(u'=');
        const QString name = entry.left(eq);
        // eq is -1 when there is no "=" and 0 when the name is empty; both entries are skipped.
        if (eq <= 0 || AsciiEqualText(name, u"ADJUST"))
            continue;
        target->SetAttribute(name, entry.mid(eq + 1));
    }
}

} // namespace

namespace ProductCatalogue {

// An empty product name returns null without searching; when several products share a name, the
// first in document order is returned.
TXMLElement *CurrentProductXML(TXMLElement *plendo, const QString &product)
{
    TXMLElement *products = plendo ? plendo->GetFirstElementByName(QStringLiteral("PRODUCTS")) : nullptr;
    if (!products || product.isEmpty())
        return nullptr;
    for (TXMLElement *p : products->Elements())
        if (Is(p, u"PRODUCT") && QString::compare(p->GetAttribute(kName), product, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

void ProcessXMLOptions(TXMLElement *plendo, const QString &product, IProductTarget &target)
{
    if (!plendo)
        return;
    // Only the current product's defaults: a catalogue that serves several products holds each
    // one's own, and another product's must not decide this one's.
    const TXMLElement *current = CurrentProductXML(plendo, product);
    const std::pair<const char16_t *, const char16_t *> sections[] = {{u"PRODUCTS", u"PRODUCT"}, {u"FEATURES", u"FEATURE"}};
    for (const auto &[sectionTag, itemTag] : sections) {
        TXMLElement *section = plendo->GetFirstElementByName(QString::fromUtf16(sectionTag));
        if (!section)
            continue;
        for (const TXMLElement *item : section->Elements()) {
            if (!Is(item, itemTag) || (Is(item, u"PRODUCT") && item != current))
                continue;
            for (const TXMLElement *d : item->Elements()) {
                const QString name = d->GetAttribute(kName);
                // A "DEFAULT" without a Name is ignored.
                if (Is(d, u"DEFAULT") && !name.isEmpty())
                    target.SetDefault(name, d->Value());
            }
        }
    }
}

void ProcessXMLStrings(TXMLElement *productXML, IProductTarget &target)
{
    if (!productXML)
        return;
    for (const TXMLElement *s : productXML->Elements()) {
        if (!Is(s, u"STRING"))
            continue;
        const QString location = s->GetAttribute(QStringLiteral("LOCATION"));
        // "btnOk.caption" gives component "btnOk" and property "caption"; without a dot the
        // property is empty.
        const qsizetype dot = location.indexOf(u'.');
        const QString component = dot < 0 ? location : location.left(dot);
        const QString property = dot < 0 ? QString() : location.mid(dot + 1);
        const QString text = target.Translate(s->Value());
        // A pane title is tried only when the location has no component part or the target has no
        // component of that name.
        if (!component.isEmpty() && target.SetComponentText(component, property, text))
            continue;
        if (location.startsWith(QStringLiteral("bpi"))) {
            // Only locations beginning with "bpi" (case kept) are looked up; a negative index
            // means no such pane and is ignored.
            const int pane = TPaneTitles::IndexOf(location);
            if (pane >= 0)
                target.SetPaneTitle(pane, text);
        }
    }
}

void ProcessProductOptions(TXMLElement *config, IProductTarget &target)
{
    // With no definitions document, "Option" and "OPTIONHEADING" are skipped, but "OPTIONPAGE"
    // still applies.
    TXMLElement *definitions = target.OptionDefinitions();
    for (const TXMLElement *c : ConfigsLastFirst(config)) {
        const QString option = c->GetAttribute(QStringLiteral("Option"));
        if (!option.isEmpty() && definitions) {
            const QString value = c->GetAttribute(QStringLiteral("Value"));
            DisableOptionsByName(definitions, option, value);
            target.SetOptionValue(option, value);
        }
        const QString heading = c->GetAttribute(QStringLiteral("OPTIONHEADING"));
        if (!heading.isEmpty() && definitions)
            DisableHeadingsByName(definitions, heading, c->GetAttribute(kDisabled));
        const QString page = c->GetAttribute(QStringLiteral("OPTIONPAGE"));
        if (!page.isEmpty())
            target.HideOptionPage(page, target.Truth(c->GetAttribute(kDisabled)));
    }
}

bool SearchAllowed(const TXMLElement *config, IProductTarget &target)
{
    bool allowed = true;
    // Each match overwrites allowed: for search CONFIGs with DISABLED True then False in document
    // order, False is read first (allowed true), then True (allowed false), so the result is
    // false.
    for (const TXMLElement *c : ConfigsLastFirst(config))
        if (AsciiEqualText(c->GetAttribute(QStringLiteral("FEATURE")), u"search"))
            allowed = !target.Truth(c->GetAttribute(kDisabled));
    return allowed;
}

void ProcessProductFeatures(TXMLElement *config, TXMLElement *plendo, IProductTarget &target)
{
    // From the last to the first, so that the first in document order wins. A component is
    // shown or hidden once, as the winning element says: hiding it first and showing it again
    // would leave a control that is shown, yet disabled and outside its layout.
    std::vector<std::pair<QString, bool>> components; // name, shown
    for (const TXMLElement *c : ConfigsLastFirst(config)) {
        const QString feature = c->GetAttribute(QStringLiteral("FEATURE"));
        if (!feature.isEmpty()) {
            const bool disabled = target.Truth(c->GetAttribute(kDisabled));
            if (AsciiEqualText(feature, u"search")) {
                target.SetSearchAllowed(!disabled);
            } else {
                // A feature already seen keeps its place and takes the new state, so each name is
                // shown or hidden once. With X hidden, Y, X shown in document order, the walk
                // gives [X shown, Y], then X hidden replaces it: ShowComponent is called for Y,
                // then once for X, hidden.
                auto same = std::find_if(components.begin(), components.end(),
                                         [&](const auto &entry) { return AsciiEqualText(entry.first, feature); });
                if (same != components.end())
                    *same = {feature, !disabled};
                else
                    components.emplace_back(feature, !disabled);
            }
        }
        // ADJUST names a tag looked up in plendo; for an attribute written by several CONFIGs, the
        // first in document order writes last.
        const QString adjust = c->GetAttribute(QStringLiteral("ADJUST"));
        if (!adjust.isEmpty() && plendo)
            Adjust(plendo->GetFirstElementByName(adjust), c);
    }
    // In document order, as the catalogue lists them.
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        target.ShowComponent(it->first, it->second);
}

// A matching "Panel" or "Option" is not entered; only non-matching children are searched further.
// For name "Color", "Color_Red" matches through the prefix, "Colorful" does not.
void DisableOptionsByName(TXMLElement *node, const QString &name, const QString &value)
{
    if (!node)
        return;
    const QString radioPrefix = name + u'_';
    for (TXMLElement *child : node->Elements()) {
        const QString childName = child->GetAttribute(kName);
        if (Is(child, u"Panel") && AsciiEqualText(childName, name)) {
            child->SetAttribute(kDisabled, kTrue);
        } else if (Is(child, u"Option") && (AsciiEqualText(childName, name) || AsciiStartsWithText(childName, radioPrefix))) {
            child->SetAttribute(kDisabled, kTrue);
            SetOptionDefault(child, value);
        } else {
            DisableOptionsByName(child, name, value);
        }
    }
}

// A matching "Heading" is not entered; every other child is searched further.
void DisableHeadingsByName(TXMLElement *node, const QString &name, const QString &disabled)
{
    if (!node)
        return;
    for (TXMLElement *child : node->Elements()) {
        if (Is(child, u"Heading") && AsciiEqualText(child->GetAttribute(kName), name))
            child->SetAttribute(kDisabled, disabled);
        else
            DisableHeadingsByName(child, name, disabled);
    }
}

} // namespace ProductCatalogue
