#pragma once
// The product configuration the catalogue carries: one program serves several products, and the
// catalogue says per product which defaults, texts, option pages, options, headings and features
// it has. This unit reads those elements and decides; what they change outside the catalogue
// (settings, the option model, the form's components) goes through IProductTarget, so the
// decisions need no widgets.
//
// The current product's element is the "PRODUCT" of the "PRODUCTS" section whose "Name" is the
// product name (case ignored); its "CONFIG" children are the configuration. Tags and attribute
// names compare ignoring ASCII case, as everywhere in the catalogue.
#include <QString>

class TXMLElement;

// What the product configuration changes.
class IProductTarget {
public:
    virtual ~IProductTarget() = default;

    // A "DEFAULT": the setting's default, and the option's default (an option the user never
    // changed follows it).
    virtual void SetDefault(const QString &name, const QString &text) = 0;
    // A "STRING": the named component's "caption" or "hint" (property as written). False when the
    // form has no component of that name.
    virtual bool SetComponentText(const QString &component, const QString &property, const QString &text) = 0;
    // A "STRING" for a pane title (index into TPaneTitles).
    virtual void SetPaneTitle(int index, const QString &title) = 0;
    // A constant text in the user's language.
    virtual QString Translate(const QString &text) { return text; }

    // The option definitions document; null when there is none.
    virtual TXMLElement *OptionDefinitions() = 0;
    // The option's current value for this run, after a "CONFIG" fixed it.
    virtual void SetOptionValue(const QString &name, const QString &value) = 0;
    virtual void HideOptionPage(const QString &page, bool hide) = 0;
    // The option model's reading of a Boolean attribute value.
    virtual bool Truth(const QString &text) = 0;

    // "FEATURE" = "Search".
    virtual void SetSearchAllowed(bool allowed) = 0;
    // Any other "FEATURE": the component of that name shown, or hidden (and disabled). A name
    // the form lacks is ignored.
    virtual void ShowComponent(const QString &name, bool show) = 0;
};

namespace ProductCatalogue {

// The current product's element; null when the catalogue has none for that name.
TXMLElement *CurrentProductXML(TXMLElement *plendo, const QString &product);

// The "DEFAULT" elements: the current product's, then those of every feature set ("FEATURE" of
// "FEATURES"), each in document order, so that a later one of the same name wins.
void ProcessXMLOptions(TXMLElement *plendo, const QString &product, IProductTarget &target);
// The "STRING" elements of the product's element (none: nothing happens).
void ProcessXMLStrings(TXMLElement *productXML, IProductTarget &target);
// The option side of the "CONFIG" children of config: options, headings and pages.
void ProcessProductOptions(TXMLElement *config, IProductTarget &target);
// The feature side: features and catalogue adjustments ("ADJUST" acts on plendo).
void ProcessProductFeatures(TXMLElement *config, TXMLElement *plendo, IProductTarget &target);
// Whether config leaves the search on: its "CONFIG" with "FEATURE" = "search" (the first in
// document order wins) switches it off when "DISABLED" is true; without one it is on.
bool SearchAllowed(const TXMLElement *config, IProductTarget &target);

// Walks the option definitions below node: a "Panel" of that name is disabled (not entered); an
// "Option" of that name, or named name + "_" + anything (the radio buttons of one option), is
// disabled and its default becomes value. Names compare ignoring case.
void DisableOptionsByName(TXMLElement *node, const QString &name, const QString &value);
// Walks the option definitions below node: every "Heading" of that name gets "DISABLED" = disabled.
void DisableHeadingsByName(TXMLElement *node, const QString &name, const QString &disabled);

} // namespace ProductCatalogue
