/*
 * Implements the main form's host for TUserData. It owns the data object, which is made over the
 * form's folders with this host passed in, and answers each of the data object's callbacks by
 * forwarding it to the form, its options dialog, search area, session record, about box or the
 * shared message box. LoadXML copies the command-line and translator settings into the data before
 * the load runs. SaveOnClose chooses between the unprompted and the prompted save of a close.
 */
#include "FormUserData.h"

#include "AboutBox.h"
#include "DialogMessage.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "FeatureSets.h"
#include "GeneralLog.h"
#include "Search.h"
#include "SessionRecord.h"
#include "XLate.h"

// The data object gets this host at construction, so its callbacks can reach the form from the
// start; fForm is a reference, so the form must outlive this object.
TFormUserData::TFormUserData(TfPlendo &form)
    : fForm(form), fData(std::make_unique<TUserData>(form.Folders(), *this))
{
}

TFormUserData::~TFormUserData() = default;

TTryAgain TFormUserData::LoadXML()
{
    fData->logMVIonRead = fForm.CommandLine().logMVIonRead;
    // Without a translator, the data keeps whatever locale code and string processor it already
    // held.
    if (TXlate *translator = fForm.AboutBox().Translator()) {
        fData->localeCode = translator->Locale();
        fData->xlate = translator->StringProcessor();
    }
    // Both calls run before the load itself, so they take effect whether or not the load succeeds;
    // the TTryAgain result goes back unchanged for the caller's retry loop.
    fForm.SearchArea().TreesChanged();
    fForm.FeatureSets().ReleaseTemplates();
    return fData->LoadXML();
}

bool TFormUserData::SaveOnClose(bool prompt)
{
    // Unprompted: whether the save or set-aside worked only decides the log line, and a protected
    // user file adds none because its failure is expected; the close is never held.
    if (!prompt) {
        if (!fData->SaveOrSetAside() && !fData->UserFileProtected())
            WriteLog(QStringLiteral("The close goes on without the unsaved user data"));
        return true;
    }
    // "No" to trying the write again sets the changes aside rather than dropping them.
    const bool saved = fData->SaveOnUserClose();
    // Prompted: a failed save holds the form open, unless the user file is protected, where a
    // retry could not succeed.
    return saved || fData->UserFileProtected();
}

void TFormUserData::SaveFailed(const QString &fileName, const QString &reason)
{
    fForm.SessionRecord().SaveFailed(fileName, reason);
}

void TFormUserData::Saved()
{
    fForm.SessionRecord().SaveSucceeded();
}

bool TFormUserData::PictureHidden(const TXMLElement *picture)
{
    return fForm.PictureHidden(picture);
}

bool TFormUserData::OptionBool(const QString &name)
{
    return fForm.odMain().GetBooleanValue(name);
}

QString TFormUserData::OptionString(const QString &name)
{
    return fForm.odMain().GetStringValue(name);
}

int TFormUserData::OptionInteger(const QString &name)
{
    return fForm.odMain().GetIntgerValue(name);
}

void TFormUserData::ApplyProductConfiguration(TXMLElement *plendo)
{
    fForm.ApplyProductConfiguration(plendo);
}

void TFormUserData::PrepareSearch(TXMLElementHolder *xml, QStringList &list)
{
    fForm.SearchArea().prepareSearch(xml, list);
}

int TFormUserData::PrepareSearchPart(TXMLElementHolder *xml, QStringList &list, int at, int ms)
{
    return fForm.SearchArea().prepareSearch(xml, list, at, ms);
}

int TFormUserData::Message(const QString &text, const QString &caption, int buttons, const QStringList &args)
{
    return DialogMessage(text, caption, buttons, args);
}

QString TFormUserData::Translate(const QString &text)
{
    return fForm.AboutBox().Xlate(text);
}
