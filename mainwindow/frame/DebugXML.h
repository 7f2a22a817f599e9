#pragma once
// The XML panel (the debug page bpDebug): its title pDebugTop names the shown document, a click
// on it shows the next one of "Main" (the catalogue root), "Notes", "Presentations", "Features"
// and "Session"; the memo mXML holds the document's text and "Save" puts an edited text back.
//
// Saving parses the text into a new tree first: a text the reader refuses changes nothing and
// its message is shown. A good text replaces the document's content after the form has forgotten
// every reference into the old content (TfPlendo::ForgetElement); the selection is then restored
// from the names of the current presentation and item and every pane is refreshed. The catalogue
// ("Main") is not replaced here: its lists are derived from it as it loads.
//
// Owner: the diagnostics area. GUI thread only.
#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TfPlendo;
class TXMLElement;

class TDebugXML : public QObject {
public:
    TDebugXML(TfPlendo &form, QWidget *bpDebug);
    ~TDebugXML() override;

    // A modal box (the message box's arguments); set by the diagnostics area.
    std::function<int(const QString &text, const QString &caption, const QStringList &args)> Message;

    QLabel *pDebugTop = nullptr;
    QPushButton *bXMLSave = nullptr;
    QPlainTextEdit *mXML = nullptr;

    // The documents in the panel's order.
    static const QStringList &DocumentNames();
    // The document of that name (null when the data is not loaded).
    TXMLElement *Document(const QString &name) const;

    void pDebugTopClick(QObject *sender);
    void bXMLSaveClick();
    void mXMLKeyUp(int key, Qt::KeyboardModifiers shift);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Show(const QString &name);
    void Replace(TXMLElement *doc, TXMLElement &fresh, const QString &name);

    TfPlendo &fForm;
};
