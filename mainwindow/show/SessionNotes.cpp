// Session notes: the notes window as the record drives it, and the notes of a row as the log, the
// preview strip and the report read them.
#include <QAction>

#include "AsciiCase.h"
#include "PlendoMain.h"
#include "QuilMessageBox.h"
#include "RichText.h"
#include "SessionRecord.h"
#include "UserData.h"
#include "XML.h"

namespace {

const QString kNotes = QStringLiteral("NOTES");
const QString kDisplayName = QStringLiteral("DISPLAYNAME");

bool IsItem(const TXMLElement *xml)
{
    return xml && (AsciiEqualText(xml->Name(), u"MOVIE") || AsciiEqualText(xml->Name(), u"Image"));
}

} // namespace

QString TSessionRecord::CatalogueAttribute(const TXMLElement *xml, const TXMLElement *catalogue, const QString &tag) const
{
    const TXMLElement *source = catalogue ? catalogue : xml;
    return Host.Realize ? Host.Realize(source, tag, true) : source->GetAttribute(tag);
}

TXMLElement *TSessionRecord::NotesTarget(TXMLElement *xml, bool create)
{
    if (!IsItem(xml))
        return xml;
    TXMLElement *overlay = Host.Overlay ? Host.Overlay() : nullptr;
    return overlay ? TUserData::XMLFromParallel(overlay, xml, create, 0) : nullptr;
}

QString TSessionRecord::NotesFromXML(TXMLElement *xml, const QString &tag, bool allowUser)
{
    if (!xml || !Host.Realize)
        return QString();
    TXMLElement *source = allowUser && IsItem(xml) ? NotesTarget(xml, false) : xml;
    QString value = source ? Host.Realize(source, tag, true) : QString();
    // The catalogue's notes describe the picture: a hidden one keeps only the user's own.
    if (value.isEmpty() && !PictureHidden(xml)) {
        if (TXMLElement *catalogue = Host.CatalogueElement ? Host.CatalogueElement(xml) : nullptr) {
            value = Host.Realize(catalogue, tag, true);
            if (value.startsWith(u'_'))
                value = Host.Realize(catalogue, tag, false);
        }
    }
    if (Host.CheckIndirect)
        value = Host.CheckIndirect(value);
    if (value.startsWith(u'_') && Host.CheckIndirect)
        value = Host.CheckIndirect(Host.Realize(source ? source : xml, tag, false));
    return value;
}

void TSessionRecord::EditSessionNotes(TXMLElement *xmlS, bool onlyIfVisible)
{
    if (!xmlS)
        return;
    if (!formSessionNotes) {
        if (onlyIfVisible)
            return;
        fNotesModeless = OptionOn(QStringLiteral("ModelessSessionNotes"));
        if (Host.NewNotesWindow)
            formSessionNotes = Host.NewNotesWindow(fNotesModeless);
        if (!formSessionNotes) {
            TfPlendo::Seam(QStringLiteral("SessionNotesWindow"));
            return;
        }
    } else if (onlyIfVisible && !formSessionNotes->Visible()) {
        return;
    }
    formSessionNotes->AcceptPending();
    TXMLElement *catalogue = Host.CatalogueElement ? Host.CatalogueElement(xmlS) : nullptr;
    // A hidden picture's catalogue name and notes would name and describe it: it shows as masked.
    const bool hidden = PictureHidden(xmlS);
    const QString provided = catalogue && !hidden ? NotesFromXML(catalogue, kNotes, false) : QString();
    QString replacement;
    if (IsItem(xmlS)) {
        if (const TXMLElement *overlay = NotesTarget(xmlS, false))
            replacement = overlay->GetAttributeEx(kNotes);
    } else {
        replacement = xmlS->GetAttributeEx(kNotes);
    }
    // The default title is the catalogue's own name, not the name through the overlay: that is the
    // user's title, which would then equal "the default" and be deleted. The title box shows the
    // user's title when there is one.
    const QString displayName = hidden ? MaskedAttribute(kDisplayName) : CatalogueAttribute(xmlS, catalogue, kDisplayName);
    QString defaultTitle = xmlS->GetAttribute(QStringLiteral("TITLE"));
    if (defaultTitle.isEmpty())
        defaultTitle = displayName;
    if (!IsItem(xmlS))
        defaultTitle = xmlS->GetAttribute(QStringLiteral("MARKTYPE")) + u' ' + xmlS->GetAttribute(QStringLiteral("DATES"));
    QString title;
    if (IsItem(xmlS))
        if (const TXMLElement *overlay = NotesTarget(xmlS, false))
            title = overlay->GetAttribute(kDisplayName);
    if (title.isEmpty())
        title = xmlS->GetAttribute(QStringLiteral("TITLE"));
    if (title.isEmpty())
        title = xmlS->GetAttribute(kDisplayName);
    formSessionNotes->SetElement(xmlS, provided, replacement, defaultTitle, title);
    if (fNotesModeless) {
        if (formSessionNotes->Visible())
            formSessionNotes->ReShow();
        else
            formSessionNotes->Show();
    } else if (!formSessionNotes->Visible()) {
        formSessionNotes->ShowModal();
    }
}

int TSessionRecord::SessionNotesCallback(int result)
{
    const int answer = (result == mrOk || result == mrCancel || result == mrAll) ? mrCancel : 0;
    if (result != mrOk && result != mrIgnore && result != mrYes && result != mrAll)
        return answer;
    TXMLElement *xml = formSessionNotes ? formSessionNotes->Element() : nullptr;
    if (!xml)
        return answer;
    TXMLElement *target = NotesTarget(xml, true);
    if (target) {
        if (target->GetAttribute(QStringLiteral("Name")).isEmpty())
            target->SetAttribute(QStringLiteral("Name"), xml->GetAttribute(QStringLiteral("FILENAME")));
        target->clearAttribute(kNotes);
        TXMLElement *notes = target->FirstElement(kNotes);
        if (!notes)
            notes = target->NewElement(kNotes);
        const QString edited = formSessionNotes->EditedNotes();
        const QString title = formSessionNotes->EditedTitle();
        const bool defaultTitle = title == formSessionNotes->DefaultTitle();
        TXMLElement *overlay = Host.Overlay ? Host.Overlay() : nullptr;
        if (richtext::RtfIsBlank(edited) && defaultTitle) {
            if (overlay && target->Owner() == overlay) {
                if (Host.ForgetElement)
                    Host.ForgetElement(target);
                overlay->DeleteElement(target);
                target = nullptr;
            } else {
                target->DeleteElement(notes);
            }
        } else {
            notes->SetValue(edited);
        }
        if (target) {
            if (defaultTitle)
                target->clearAttribute(kDisplayName);
            else
                target->SetAttribute(kDisplayName, title);
        }
    }
    // The window's OK and Close hand over edits too (the preview strip's Edit buttons open it): the
    // strip shows them then, not only after the auto-save.
    const bool handedOver = (result == mrOk || result == mrAll) && formSessionNotes->Changed();
    if (Host.PreviewVisible && Host.PreviewVisible() && Host.RefreshSessionPreview &&
        (result == mrIgnore || result == mrYes || handedOver)) {
        TXMLElement *location = Host.LastSessionPreview ? Host.LastSessionPreview() : nullptr;
        Host.RefreshSessionPreview(location, result != mrIgnore);
    }
    if (handedOver && Host.SaveUserData)
        Host.SaveUserData(false);
    else if (result == mrYes)
        SaveRecordSoon(); // the window's auto-save: written with the record's next save, a crash loses little
    return answer;
}

void TSessionRecord::aSessionNotesExecute()
{
    TXMLElement *xml = nullptr;
    if (Host.LogVisible && Host.LogVisible() && sessionSelectedRow > 0)
        xml = SelectedElement();
    if (!xml && Host.CurrentMovie)
        xml = Host.CurrentMovie();
    EditSessionNotes(xml, false);
}

void TSessionRecord::CloseNotesWindow()
{
    if (!formSessionNotes)
        return;
    // Accepting runs the result callback, which still reads the window.
    formSessionNotes->AcceptPending();
    formSessionNotes.reset();
}

void TSessionRecord::FreeNotesWindow()
{
    if (!formSessionNotes)
        return;
    if (formSessionNotes->Visible())
        formSessionNotes->Deliver(mrIgnore);
    formSessionNotes.reset();
}

void TSessionRecord::AcceptPendingNotes()
{
    if (!formSessionNotes)
        return;
    // The close's own save follows: the edits wait for no save of their own.
    const bool closing = fClosing;
    fClosing = true;
    formSessionNotes->AcceptPending();
    fClosing = closing;
}
