#pragma once
// The main form's side of the catalogue and user data: the host that answers TUserData's
// questions (options, product configuration, search keywords, message boxes, translation) and the
// data object itself.
//
// Owner: the main form, GUI thread. Made when the catalogue is first loaded; freed when the form is
// destroyed, after every worker that reads the trees has stopped and before the folders go.
#include <memory>

#include "UserData.h"

class TfPlendo;

class TFormUserData : public TUserDataHost {
public:
    explicit TFormUserData(TfPlendo &form);
    ~TFormUserData() override;
    TFormUserData(const TFormUserData &) = delete;
    TFormUserData &operator=(const TFormUserData &) = delete;

    TUserData &Data() { return *fData; }

    // Loads the catalogue and the user data with the form's command-line switches and translator.
    TTryAgain LoadXML();
    // The save of a close: false keeps the form open. A user file this run must not write (it
    // could be neither read nor kept aside at start) does not hold the form open: the user was
    // told at start and nothing can change that now. A close that may not ask is never held: what
    // the user file cannot take is set aside for the next start (TUserData::SaveOrSetAside); nor
    // is it dropped when the user gives up on a write that fails (TUserData::SaveOnUserClose).
    bool SaveOnClose(bool prompt);

    bool OptionBool(const QString &name) override;
    QString OptionString(const QString &name) override;
    int OptionInteger(const QString &name) override;
    void ApplyProductConfiguration(TXMLElement *plendo) override;
    void PrepareSearch(TXMLElementHolder *xml, QStringList &list) override;
    int PrepareSearchPart(TXMLElementHolder *xml, QStringList &list, int at, int ms) override;
    int Message(const QString &text, const QString &caption, int buttons, const QStringList &args) override;
    QString Translate(const QString &text) override;
    void SaveFailed(const QString &fileName, const QString &reason) override;
    void Saved() override;
    bool PictureHidden(const TXMLElement *picture) override;

private:
    TfPlendo &fForm;
    std::unique_ptr<TUserData> fData;
};
