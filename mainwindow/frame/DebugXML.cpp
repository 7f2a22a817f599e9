/*
 * Builds the XML panel inside bpDebug: a clickable title label carrying a Save button, above a
 * no-wrap plain text memo. A click on the title goes to pDebugTopClick, which picks a name from
 * DocumentNames, and Show fills the memo from the matching document in the form's user data. Save
 * parses the memo into a separate tree, and only after the parse and a root-name check succeed
 * does Replace move that tree's children into the live document, restore the selection by name and
 * refresh the panes. Plain Up and Down keys in the memo are taken by the event filter and become
 * one caret move through MemoKeyCaret.
 */
#include "DebugXML.h"

#include <memory>
#include <vector>

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "AsciiCase.h"
#include "Diagnostics.h"
#include "GeneralLog.h"
#include "LibraryPanes.h"
#include "MainSettings.h"
#include "PaneRefresh.h"
#include "PlendoMain.h"
#include "Presentations.h"
#include "UserData.h"
#include "XML.h"

namespace {

// A title panel that reports its clicks.
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Called after the base press handling on every press, with the label itself as sender; left
    // empty, a press does nothing more.
    std::function<void(QObject *)> Clicked;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        QLabel::mousePressEvent(e);
        if (Clicked)
            Clicked(this);
    }
};

} // namespace

// Every widget is parented to bpDebug or to the title label, and the row's stretch pushes the Save
// button to the label's right edge.
TDebugXML::TDebugXML(TfPlendo &form, QWidget *bpDebug) : fForm(form)
{
    auto *layout = new QVBoxLayout(bpDebug);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new TClickLabel(QStringLiteral("Main"), bpDebug);
    top->setObjectName(QStringLiteral("pDebugTop"));
    top->setTextFormat(Qt::PlainText);
    top->setStyleSheet(QStringLiteral("QLabel#pDebugTop { color: navy; font-weight: bold; padding: 4px; }"));
    top->setMinimumHeight(28);
    // Passing a non-null sender is what lets pDebugTopClick advance from the shown name instead of
    // starting again at Main.
    top->Clicked = [this](QObject *sender) { pDebugTopClick(sender); };
    pDebugTop = top;
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 2, 4, 2);
    topRow->addStretch(1);
    bXMLSave = new QPushButton(QStringLiteral("Save"), top);
    bXMLSave->setObjectName(QStringLiteral("bXMLSave"));
    bXMLSave->setStyleSheet(QStringLiteral("color: red;"));
    topRow->addWidget(bXMLSave);
    layout->addWidget(top);
    mXML = new QPlainTextEdit(bpDebug);
    mXML->setObjectName(QStringLiteral("mXML"));
    mXML->setLineWrapMode(QPlainTextEdit::NoWrap);
    mXML->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mXML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(mXML, 1);
    // The filter lets eventFilter take plain Up and Down keys before the memo handles them.
    mXML->installEventFilter(this);
    QObject::connect(bXMLSave, &QPushButton::clicked, this, [this] { bXMLSaveClick(); });
}

TDebugXML::~TDebugXML() = default;

// A function-local static built on the first call; its order drives both the title cycle and the
// index switch in Document.
const QStringList &TDebugXML::DocumentNames()
{
    static const QStringList names{QStringLiteral("Main"), QStringLiteral("Notes"), QStringLiteral("Presentations"),
                                   QStringLiteral("Features"), QStringLiteral("Session")};
    return names;
}

TXMLElement *TDebugXML::Document(const QString &name) const
{
    TUserData *data = fForm.UserData();
    if (!data)
        return nullptr;
    // indexOf gives -1 for a name not in the list, which falls to default and yields null;
    // "Features", for example, is index 3 and maps to FeaturesXML.
    switch (DocumentNames().indexOf(name)) {
    case 0: return data->PlendoXML;
    case 1: return data->userNotesXML;
    case 2: return data->SequencesXML;
    case 3: return data->FeaturesXML;
    case 4: return data->SessionRecordXML;
    default: return nullptr;
    }
}

void TDebugXML::Show(const QString &name)
{
    pDebugTop->setText(name);
    TXMLElement *doc = Document(name);
    // Carriage-return line ends become single newlines, so each line end is one character, as
    // MemoKeyCaret counts it when it splits on newline; a missing document shows an empty memo.
    mXML->setPlainText(doc ? doc->AsString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : QString());
}

// With a null sender it shows Main. Otherwise it shows the name after the title's text, and it
// wraps to Main after the last name or for an unknown title: "Features" (index 3) gives "Session",
// while "Session" (index 4) gives 5, which is not below 5, so Main.
void TDebugXML::pDebugTopClick(QObject *sender)
{
    const QStringList &names = DocumentNames();
    QString next = names.first();
    if (sender) {
        const int i = names.indexOf(pDebugTop->text());
        if (i >= 0 && i + 1 < names.size())
            next = names[i + 1];
    }
    Show(next);
}

void TDebugXML::bXMLSaveClick()
{
    const QString name = pDebugTop->text();
    TXMLElement *doc = Document(name);
    if (!doc)
        return;
    // Reports through Message only when the owner has set it; without it a refusal is silent.
    const auto tell = [this](const QString &text, const QStringList &args) {
        if (Message)
            Message(text, QStringLiteral("XML not saved"), args);
    };
    if (name == DocumentNames().first()) {
        // Its lists, merges and search words are derived from it while it loads.
        tell(QStringLiteral("The catalogue (%1) cannot be replaced while the program runs."), {name});
        return;
    }
    // Parsed into a separate tree, so a failing parse leaves the live document untouched.
    TXMLElement fresh;
    try {
        fresh.XMLFromString(mXML->toPlainText());
    } catch (const EXMLError &e) {
        tell(QStringLiteral("%1"), {e.message()});
        return;
    }
    // Root names are compared ignoring ASCII case; a text with another root, such as a Notes root
    // pasted into the Features view, is refused before anything changes.
    if (!AsciiEqualText(fresh.Name(), doc->Name())) {
        tell(QStringLiteral("The text must hold one %1 element; it holds %2."), {doc->Name(), fresh.Name()});
        return;
    }
    Replace(doc, fresh, name);
}

// The names of the current presentation and item are read before the content goes, because the
// elements they come from may lie inside it; the selection is found again by name in the new
// content.
void TDebugXML::Replace(TXMLElement *doc, TXMLElement &fresh, const QString &name)
{
    TFormElements &el = fForm.Elements();
    const QString sequence = el.currentSequenceXML ? TUserData::getSequenceName(el.currentSequenceXML)
                                                   : fForm.Settings().currentSequenceName;
    const QString movie = el.currentMovieXML ? TUserData::getMovieName(el.currentMovieXML)
                                             : fForm.Settings().currentMovieName;
    // Everything that points into the old content lets go before it is freed (references to
    // the document itself too: every pane is rebuilt below).
    fForm.ForgetElement(doc);
    // Only the content is cleared; the root object itself stays the one the user data points to.
    doc->Clear();
    doc->SetValue(fresh.Value());
    doc->Attributes() = fresh.Attributes();
    // Children are taken from index 0 until fresh is empty, which keeps their order and leaves
    // fresh without children when it is destroyed on return.
    while (fresh.ElementCount() > 0) {
        TXMLElement *child = fresh.Element(0);
        fresh.RemoveElement(child);
        doc->AddElement(child);
    }
    WriteLog(QStringLiteral("XML panel: %1 replaced").arg(name));
    // The selection is restored before the refresh, so the panes are rebuilt around the restored
    // presentation and item.
    fForm.SetCurrentSequenceAndMovieFromName(sequence, movie);
    fForm.Presentations().forceRefreshSequences = true;
    fForm.Library().Refresh.RefreshAll(riPresentations | riSequences | riMovies | riPictures | riAlbums | riSessionPreview |
                                           riFeatureSet,
                                       false, false);
    fForm.RefreshSessionLog(false);
    // Refills the memo from the new content as the document now writes it.
    Show(name);
}

// Ignores any key held with Shift, Ctrl or Alt, and any key other than Up or Down. The caret moves
// from the later end of the selection to the line above or below.
void TDebugXML::mXMLKeyUp(int key, Qt::KeyboardModifiers shift)
{
    if (shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return;
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return;
    QTextCursor c = mXML->textCursor();
    const int end = std::max(c.position(), c.anchor());
    c.setPosition(MemoKeyCaret(mXML->toPlainText(), end, key == Qt::Key_Down));
    mXML->setTextCursor(c);
}

// Every plain Up or Down press and release in the memo is consumed, so the memo never moves the
// caret itself. mXMLKeyUp makes the move on a non-repeated release and on each auto-repeated
// press, so holding the key still steps line by line.
bool TDebugXML::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == mXML && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool plain = !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (plain && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            // The move happens once, on release; the memo's own move on the press would make it two.
            if (e->type() == QEvent::KeyRelease && !k->isAutoRepeat())
                mXMLKeyUp(k->key(), k->modifiers());
            else if (e->type() == QEvent::KeyPress && k->isAutoRepeat())
                mXMLKeyUp(k->key(), k->modifiers());
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}
