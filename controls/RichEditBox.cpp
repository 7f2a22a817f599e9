#include "RichEditBox.h"

#include <algorithm>
#include <vector>

#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

bool HoldsPicture(const QMimeData *source)
{
    return source->hasImage() || source->hasFormat(QStringLiteral("image/png")) || source->hasFormat(QStringLiteral("image/jpeg"));
}

// HTML that holds nothing but pictures: a browser's "Copy image" gives the picture's web address
// beside its data, and that address cannot be loaded here.
bool OnlyPictures(const QString &html)
{
    const QString raw = QTextDocumentFragment::fromHtml(html).toRawText();
    return std::all_of(raw.begin(), raw.end(), [](QChar c) { return c.isSpace() || c == QChar::ObjectReplacementCharacter; });
}

// Whether a resource is a picture that shows.
bool ShowsPicture(const QVariant &resource)
{
    if (resource.userType() == QMetaType::QImage)
        return !resource.value<QImage>().isNull();
    if (resource.userType() == QMetaType::QPixmap)
        return !resource.value<QPixmap>().isNull();
    return resource.isValid();
}

} // namespace

TRichEditBox::TRichEditBox(QWidget *parent) : QTextEdit(parent), fDocument(new richtext::TGuardedDocument(this))
{
    setDocument(fDocument);
    fDocument->setDefaultFont(font());
    fDocument->OnRefused = [this](const QUrl &name, richtext::PictureRefusal why, QSize size) {
        if (!fPasting)
            return; // logged by the document
        fRefusedNames << name.toString();
        Refused(why, size);
    };
}

void TRichEditBox::LoadRtf(const QString &rtf)
{
    QTextDocument &doc = *fDocument;
    richtext::ReadRtf(doc, rtf);
    richtext::BreakBeforeTallPictures(doc);
    richtext::KeepPicturesDecoded(doc, devicePixelRatioF());
    doc.clearUndoRedoStacks();
    doc.setModified(false);
    moveCursor(QTextCursor::Start);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

QString TRichEditBox::Rtf() const
{
    return richtext::WriteRtf(*fDocument);
}

bool TRichEditBox::canInsertFromMimeData(const QMimeData *source) const
{
    return (HoldsPicture(source) && acceptRichText() && !isReadOnly()) || QTextEdit::canInsertFromMimeData(source);
}

void TRichEditBox::insertFromMimeData(const QMimeData *source)
{
    fReasons.clear();
    fRefusedNames.clear();
    // A file refused before may be a picture now.
    fDocument->ForgetRefusals();
    fPasting = true;
    if (acceptRichText() && HoldsPicture(source) && (!source->hasHtml() || OnlyPictures(source->html()))) {
        PastePicture(source);
    } else {
        QTextEdit::insertFromMimeData(source);
        if (acceptRichText()) {
            DropRefusedPictures();
            richtext::KeepPicturesDecoded(*fDocument, devicePixelRatioF());
        }
    }
    fPasting = false;
    if (!fReasons.isEmpty() && OnRefused)
        OnRefused(fReasons);
}

void TRichEditBox::Refused(richtext::PictureRefusal why, QSize size)
{
    const QString reason = richtext::PictureRefusalText(why, size, Place);
    if (!reason.isEmpty() && !fReasons.contains(reason))
        fReasons << reason;
}

void TRichEditBox::PastePicture(const QMimeData *source)
{
    QTextCursor cursor = textCursor();
    richtext::PictureRefusal why = richtext::PictureRefusal::NotAPicture;
    QSize size;
    // The picture's own bytes when the clipboard offers them; refused, the picture is not decoded
    // again by another route.
    for (const char *type : {"image/png", "image/jpeg"}) {
        if (!source->hasFormat(QLatin1String(type)))
            continue;
        const QByteArray bytes = source->data(QLatin1String(type));
        if (richtext::InsertPicture(cursor, bytes, &why)) {
            setTextCursor(cursor);
            return;
        }
        richtext::CheckPictureBytes(bytes, &size);
        Refused(why, size);
        return;
    }
    // Another kind is judged by its header before the clipboard decodes it.
    for (const QString &type : source->formats()) {
        if (!type.startsWith(QLatin1String("image/")))
            continue;
        why = richtext::CheckPictureBytes(source->data(type), &size);
        if (why == richtext::PictureRefusal::TooManyPixels || why == richtext::PictureRefusal::TooManyBytes) {
            Refused(why, size);
            return;
        }
    }
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (richtext::InsertPicture(cursor, image, &why))
        setTextCursor(cursor);
    else
        Refused(why, image.size());
}

// Removes the pictures of the paste that were refused or that nothing could be found for (a
// picture copied from another box, whose name only that box's document knows): they would show
// as empty boxes and be stored as nothing.
void TRichEditBox::DropRefusedPictures()
{
    QTextDocument &doc = *fDocument;
    std::vector<int> positions;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (!f.isImageFormat())
                continue;
            const QString name = f.toImageFormat().name();
            if (!fRefusedNames.contains(name)) {
                if (ShowsPicture(doc.resource(QTextDocument::ImageResource, QUrl(name))))
                    continue;
                // Refused while the paste was parsed (its size asked), or named by nothing.
                if (!fRefusedNames.contains(name))
                    Refused(richtext::PictureRefusal::NotAPicture, QSize());
            }
            for (int i = 0; i < fragment.length(); ++i)
                positions.push_back(fragment.position() + i);
        }
    if (positions.empty())
        return;
    QTextCursor cursor(&doc);
    cursor.joinPreviousEditBlock();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}
