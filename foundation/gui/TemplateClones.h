#pragma once
// Template controls and their pooled clones.
//
// A kind of tile is designed once as a template widget; the tiles shown are clones of it. Making a
// clone is not cheap, so clones are pooled per template: a tile that leaves the screen is given
// back and handed out again instead of being freed.
//
// Qt cannot stream a widget, so a clone is made in two steps: a new widget tree is built (by the
// template's factory when it has one, else widget by widget through the maker registered for each
// class), then the template's writable stored properties and its dynamic properties (the "Tag"
// among them) are copied onto it, child by child, and the handlers bound to the template with
// BindTemplateHandler are bound to the clone's counterparts. Layouts are not copied: templates are
// laid out by their geometry, or built with their layouts by their factory.
//
// GUI thread only.
#include <exception>
#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// Makes a new widget (a whole tree, for a template factory) with the given parent or none.
using TCloneMaker = std::function<QWidget *(QWidget *parent)>;
// Copies what a class keeps outside its properties from one widget to another of that class.
using TCloneCopier = std::function<void(const QWidget *from, QWidget *to)>;

class ETemplateClone : public std::exception {
public:
    explicit ETemplateClone(const QString &message) : fMessage(message.toUtf8()) {}
    const char *what() const noexcept override { return fMessage.constData(); }

private:
    QByteArray fMessage;
};

// Makes widgets of a class clonable. QWidget, QFrame, QLabel, QPushButton, QToolButton, QCheckBox,
// QRadioButton and QLineEdit are known already; a class without a maker of its own is made by the
// maker of its nearest known base class, which would lose its behaviour, so each control class
// used in templates registers itself.
void RegisterCloneClass(const QMetaObject &meta, TCloneMaker make, TCloneCopier copy = {});
template <class T>
void RegisterCloneClass(TCloneCopier copy = {})
{
    RegisterCloneClass(T::staticMetaObject, [](QWidget *parent) -> QWidget * { return new T(parent); },
                       std::move(copy));
}

// Gives a template the factory that builds trees like it (children with the same object names).
void SetTemplateFactory(QWidget *templ, TCloneMaker factory);

// Runs bind on control now and on the counterpart of control in every clone made later, so that
// a clone's controls call the same handlers as the template's.
void BindTemplateHandler(QWidget *control, std::function<void(QWidget *)> bind);
// Connects a signal of control, and of its counterpart in every later clone, to handler, which is
// called with the control that sent the signal (the signal's own arguments are dropped).
template <class T, class Signal, class Handler>
void ConnectTemplateHandler(T *control, Signal signal, Handler handler)
{
    BindTemplateHandler(control, [signal, handler](QWidget *w) {
        if (T *t = dynamic_cast<T *>(w))
            QObject::connect(t, signal, t, [handler, t] { handler(t); });
    });
}

// A copy of source named newName, with newParent (or none). A tool tip holding "%" gets hintArg
// put in (see FormatHint). Children are cloned too, each named newName followed by its own name.
QWidget *CloneComponent(QWidget *source, const QString &newName, const QString &hintArg, QWidget *newParent);

// A hint with its format specifiers ("%s", "%d", "%0:s", "%-10s" ...) replaced by arg; "%%" is a
// percent sign; anything else after a "%" stays as it is.
QString FormatHint(const QString &hint, const QString &arg);

// Adds a template with the limit of clones PrepareTemplateClones may make, unless it is there.
void RegisterTemplate(QWidget *templ, int limit);
void RegisterTemplate(QWidget *templ, int limit, TCloneMaker factory);
// For every template, makes pooled clones until n were made in this call or the template's limit
// of clones made in total is reached.
void PrepareTemplateClones(int n);
// A clone ready for use: the last one given back when the pool is not empty (its Tag 0), else a
// new one (no limit applies). A template that was never registered is registered with limit 0.
QWidget *GetTemplateClone(QWidget *templ, const QString &hintArg, QWidget *parent);
// Takes the clone from its parent and pools it when it is a clone of that registered template;
// anything else is freed.
void ReturnTemplateClone(QWidget *templ, QWidget *clone);
// Takes the widgets out of their parents, at a cost that grows with their number rather than its
// square: Qt walks the whole focus chain of the window a widget leaves, so one by one a long row of
// tiles would walk its own chain once per tile.
void DetachWidgets(const QList<QWidget *> &widgets);
// Frees the template's pooled clones (its counters stay).
void ClearTemplateClones(QWidget *templ);
// Appends "Template Clone: <name> has <pooled>/<made>" for every template.
void TemplateCloneStatus(QStringList &lines);

// For tests: the pooled count and the made count of a template; -1 when it is not registered.
int TemplateClonesPooled(const QWidget *templ);
int TemplateClonesMade(const QWidget *templ);
