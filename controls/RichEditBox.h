#pragma once
// The program's rich-text box: every box that shows or takes the user's rich text (the session
// notes, the report's contact footers and their preview, the notes of the session preview) is one.
//
// What it shows, stored or pasted, loads the pictures it names through the one guarded loader
// (richtext::TGuardedDocument): a local regular file or a data URL, decoded within the notes'
// limits; never a web or relative address, a FIFO or a device. A picture on the clipboard as image
// data only (a screenshot tool, an image viewer) pastes as a picture (in a box that takes rich
// text); pictures pasted or loaded are kept decoded at the size shown, so that typing beside a
// photograph does not decode it again, and are written back as they came (their PNG or JPEG
// bytes). A picture of a paste that is refused is removed from what was pasted and OnRefused
// tells why.
//
// GUI thread only.
#include <functional>

#include <QStringList>
#include <QTextEdit>

#include "RichText.h"

class QMimeData;

class TRichEditBox : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEditBox(QWidget *parent = nullptr);

    // Where a refused picture was to go, in the sentences that tell why ("the notes" when empty).
    QString Place;
    // The reasons pictures of one paste were left out, one sentence each (none repeated).
    std::function<void(const QStringList &reasons)> OnRefused;

    // Shows stored rich text (RTF, or plain text) with its pictures, from its start. Loading is no
    // change: the undo history is cleared and the document is not modified.
    void LoadRtf(const QString &rtf);
    // The box's text as stored (RTF).
    QString Rtf() const;
    richtext::TGuardedDocument &Document() const { return *fDocument; }

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void Refused(richtext::PictureRefusal why, QSize size);
    void PastePicture(const QMimeData *source);
    void DropRefusedPictures();

    richtext::TGuardedDocument *fDocument = nullptr;
    QStringList fReasons;
    QStringList fRefusedNames;
    bool fPasting = false;
};
