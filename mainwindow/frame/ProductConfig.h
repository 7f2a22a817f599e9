#pragma once
// The product configuration applied to the main form: the catalogue's defaults go to the settings
// store and the option model, its texts to the form's components (found by objectName) and the
// pane titles, its configuration hides option pages, options, headings, controls and actions.
// What to apply is decided by ProductCatalogue (data/); this side changes things.
//
// Owner: the main form (GUI thread). The defaults and texts are applied while the catalogue
// loads, the configuration at the end of the form's creation.
#include <functional>

#include <QString>

#include "PaneTitles.h"
#include "ProductCatalogue.h"

class QObject;
class QWidget;
class TQuilOptionsDlg;
class TRegConfig;
class TXMLElement;

class TProductConfig : public IProductTarget {
public:
    TProductConfig(QWidget *form, TQuilOptionsDlg &options, TRegConfig &settings);

    // The pane titles, as the catalogue leaves them.
    TPaneTitles bpiTitles;

    // ---- Set by the form ----
    // The component of that name; unset: the form or a widget or action below it, by its exact
    // objectName, else by the name with ASCII case ignored.
    std::function<QObject *(const QString &name)> FindComponent;
    // Receives `searchAllowed`.
    std::function<void(bool allowed)> OnSearchAllowed;
    // The translator; unset: the program's (WinXlate).
    std::function<QString(const QString &text)> Xlate;

    // While the catalogue loads: its defaults, then the current product's texts.
    void ApplyCatalogue(TXMLElement *plendo, const QString &product);
    // At the end of the form's creation: the current product's configuration, options first.
    void ApplyConfiguration(TXMLElement *plendo, const QString &product);
    // The current product's search switch, as ApplyConfiguration will set it (the settings read it
    // before the configuration is applied).
    bool SearchAllowed(TXMLElement *plendo, const QString &product);

    // The steps one by one.
    void ProcessXMLOptions(TXMLElement *plendo, const QString &product);
    void ProcessXMLStrings(TXMLElement *productXML);
    // At the end of the form's creation, options first.
    void ProcessProductOptions(TXMLElement *config);
    void ProcessProductFeatures(TXMLElement *config, TXMLElement *plendo);

    QObject *Component(const QString &name) const;

    // ---- IProductTarget ----
    void SetDefault(const QString &name, const QString &text) override;
    bool SetComponentText(const QString &component, const QString &property, const QString &text) override;
    void SetPaneTitle(int index, const QString &title) override;
    QString Translate(const QString &text) override;
    TXMLElement *OptionDefinitions() override;
    void SetOptionValue(const QString &name, const QString &value) override;
    void HideOptionPage(const QString &page, bool hide) override;
    bool Truth(const QString &text) override;
    void SetSearchAllowed(bool allowed) override;
    void ShowComponent(const QString &name, bool show) override;

private:
    QWidget *fForm;
    TQuilOptionsDlg &fOptions;
    TRegConfig &fSettings;
};
