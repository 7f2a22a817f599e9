#include "ProductConfig.h"

#include <QAction>
#include <QGroupBox>
#include <QLayout>
#include <QWidget>

#include "AsciiCase.h"
#include "GeneralLog.h"
#include "QuilOptionsDlg.h"
#include "QuilPanel.h"
#include "RegConfig.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

// Writes an option's value or default where the element keeps it (the Value attribute when set,
// else the text), without marking it changed: nothing here is the user's doing.
void Store(TXMLElement *option, const QString &text)
{
    if (!option->GetAttribute(QStringLiteral("Value")).isEmpty())
        option->SetAttribute(QStringLiteral("Value"), text);
    else
        option->SetValue(text);
}

// The layout, at any depth below layout, that holds w as an item of its own.
QLayout *LayoutHolding(QLayout *layout, const QWidget *w)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return layout;
        if (QLayout *inner = LayoutHolding(item->layout(), w))
            return inner;
    }
    return nullptr;
}

void SetCaption(QObject *c, const QString &text)
{
    if (auto *a = qobject_cast<QAction *>(c))
        a->setText(text);
    else if (auto *p = qobject_cast<TQuilPanel *>(c))
        p->SetCaption(text);
    else if (auto *g = qobject_cast<QGroupBox *>(c))
        g->setTitle(text);
    else if (c->metaObject()->indexOfProperty("text") >= 0)
        c->setProperty("text", text);
    else if (auto *w = qobject_cast<QWidget *>(c))
        w->setWindowTitle(text);
}

} // namespace

TProductConfig::TProductConfig(QWidget *form, TQuilOptionsDlg &options, TRegConfig &settings)
    : fForm(form), fOptions(options), fSettings(settings)
{
}

void TProductConfig::ApplyCatalogue(TXMLElement *plendo, const QString &product)
{
    ProcessXMLOptions(plendo, product);
    ProcessXMLStrings(ProductCatalogue::CurrentProductXML(plendo, product));
}

void TProductConfig::ApplyConfiguration(TXMLElement *plendo, const QString &product)
{
    TXMLElement *config = ProductCatalogue::CurrentProductXML(plendo, product);
    ProcessProductOptions(config);
    ProcessProductFeatures(config, plendo);
}

bool TProductConfig::SearchAllowed(TXMLElement *plendo, const QString &product)
{
    return ProductCatalogue::SearchAllowed(ProductCatalogue::CurrentProductXML(plendo, product), *this);
}

void TProductConfig::ProcessXMLOptions(TXMLElement *plendo, const QString &product)
{
    ProductCatalogue::ProcessXMLOptions(plendo, product, *this);
}

void TProductConfig::ProcessXMLStrings(TXMLElement *productXML)
{
    ProductCatalogue::ProcessXMLStrings(productXML, *this);
}

void TProductConfig::ProcessProductOptions(TXMLElement *config)
{
    ProductCatalogue::ProcessProductOptions(config, *this);
}

void TProductConfig::ProcessProductFeatures(TXMLElement *config, TXMLElement *plendo)
{
    ProductCatalogue::ProcessProductFeatures(config, plendo, *this);
}

QObject *TProductConfig::Component(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    if (FindComponent)
        return FindComponent(name);
    if (fForm->objectName() == name)
        return fForm;
    if (QObject *exact = fForm->findChild<QObject *>(name))
        return exact;
    if (AsciiEqualText(fForm->objectName(), name))
        return fForm;
    const QList<QObject *> all = fForm->findChildren<QObject *>();
    for (QObject *o : all)
        if (AsciiEqualText(o->objectName(), name))
            return o;
    return nullptr;
}

void TProductConfig::SetDefault(const QString &name, const QString &text)
{
    fSettings.SetDefault(name, text);
    TXMLElement *entry = TQuilOptionsDlg::fromNameXML(fOptions.xmlDefaults(), name);
    if (!entry)
        return;
    // An option the user never changed (its value is still the old default) follows the new one.
    const QString old = TQuilOptionsDlg::ValueFromElement(entry);
    if (TXMLElement *value = fOptions.valueFromName(name); value && TQuilOptionsDlg::ValueFromElement(value) == old)
        Store(value, text);
    if (TXMLElement *definition = fOptions.defaultFromName(name);
        definition && TQuilOptionsDlg::ValueFromElement(definition) == old)
        Store(definition, text);
    Store(entry, text);
}

bool TProductConfig::SetComponentText(const QString &component, const QString &property, const QString &text)
{
    QObject *c = Component(component);
    if (!c)
        return false;
    if (AsciiEqualText(property, u"caption"))
        SetCaption(c, text);
    else if (AsciiEqualText(property, u"hint"))
        c->setProperty("toolTip", text);
    return true;
}

void TProductConfig::SetPaneTitle(int index, const QString &title)
{
    bpiTitles.SetTitle(index, title);
}

QString TProductConfig::Translate(const QString &text)
{
    return Xlate ? Xlate(text) : WinXlate(text);
}

TXMLElement *TProductConfig::OptionDefinitions()
{
    return fOptions.xmlDefinition();
}

void TProductConfig::SetOptionValue(const QString &name, const QString &value)
{
    // The option is out of the user's reach now: a value stored earlier would otherwise stay in
    // force with no way to change it. The value is for this run; it is not marked changed, so the
    // stored one is kept and comes back when the product no longer fixes the option.
    if (!fOptions.valueFromName(name) && !fOptions.defaultFromName(name))
        return;
    Store(fOptions.FromName(name, true), value);
}

void TProductConfig::HideOptionPage(const QString &page, bool hide)
{
    fOptions.HidePage(page, hide);
}

bool TProductConfig::Truth(const QString &text)
{
    return TQuilOptionsDlg::BooleanFromValue(text);
}

void TProductConfig::SetSearchAllowed(bool allowed)
{
    if (OnSearchAllowed)
        OnSearchAllowed(allowed);
}

void TProductConfig::ShowComponent(const QString &name, bool show)
{
    QObject *c = Component(name);
    bool hidden = false, enabled = true;
    if (auto *a = qobject_cast<QAction *>(c)) {
        a->setVisible(show);
        if (!show)
            a->setEnabled(false);
        hidden = !a->isVisible();
        enabled = a->isEnabled();
    } else if (auto *w = qobject_cast<QWidget *>(c); w && w != fForm) {
        w->setVisible(show);
        if (!show) {
            // A hidden control gives up its place: the layout closes up, and showing it later
            // by another way does not put it back among the others.
            if (QLayout *layout = LayoutHolding(w->parentWidget() ? w->parentWidget()->layout() : nullptr, w))
                layout->removeWidget(w);
            w->setEnabled(false);
        }
        hidden = w->isHidden();
        enabled = w->isEnabled();
    } else {
        return;
    }
    WriteLog(QStringLiteral("Product feature ") + c->objectName() + QStringLiteral(": ") +
             (hidden ? QStringLiteral("hidden") : QStringLiteral("shown")) +
             (enabled ? QStringLiteral(", enabled") : QStringLiteral(", disabled")));
}
