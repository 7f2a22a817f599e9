#include "TemplateClones.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include "FormHelpers.h"
#include "GeneralLog.h"

namespace {

struct TCloneClass {
    const QMetaObject *meta;
    TCloneMaker make;
    TCloneCopier copy;
};

template <class T>
TCloneClass Known()
{
    return {&T::staticMetaObject, [](QWidget *parent) -> QWidget * { return new T(parent); }, {}};
}

std::vector<TCloneClass> &Classes()
{
    static std::vector<TCloneClass> classes{Known<QWidget>(),     Known<QFrame>(),      Known<QLabel>(),
                                            Known<QPushButton>(), Known<QToolButton>(), Known<QCheckBox>(),
                                            Known<QRadioButton>(), Known<QLineEdit>()};
    return classes;
}

// The entry of the class itself, else of its nearest registered base.
const TCloneClass *ClassFor(const QMetaObject *meta)
{
    for (const QMetaObject *m = meta; m; m = m->superClass()) {
        for (const TCloneClass &c : Classes())
            if (c.meta == m)
                return &c;
    }
    return nullptr;
}

// What a widget carries for cloning: its factory (templates only) and the handler binders. Kept
// as a hidden child object so that it lives and dies with the widget.
const char *const kCloneDataName = "_plendo_clone_data";

class TCloneData : public QObject {
public:
    explicit TCloneData(QObject *owner) : QObject(owner) { setObjectName(QLatin1String(kCloneDataName)); }
    TCloneMaker factory;
    std::vector<std::function<void(QWidget *)>> binders;
    // A pooled clone made ahead of time has not had its hint argument yet.
    bool hintPending = false;
};

TCloneData *CloneData(const QWidget *w)
{
    for (QObject *child : w->children())
        if (child->objectName() == QLatin1String(kCloneDataName))
            if (auto *d = dynamic_cast<TCloneData *>(child))
                return d;
    return nullptr;
}

TCloneData *MakeCloneData(QWidget *w)
{
    if (TCloneData *d = CloneData(w))
        return d;
    return new TCloneData(w);
}

QList<QWidget *> ChildWidgets(const QWidget *w)
{
    QList<QWidget *> result;
    for (QObject *child : w->children())
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
            result.append(static_cast<QWidget *>(child));
    return result;
}

bool ExplicitlyHidden(const QWidget *w)
{
    return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Properties that only mean something on a window, or that follow the parent unless set.
bool SkipProperty(const QWidget *from, const QByteArray &name)
{
    static const QByteArray never[] = {"objectName", "visible", "enabled", "pos", "size"};
    for (const QByteArray &n : never)
        if (name == n)
            return true;
    if (!from->isWindow() && name.startsWith("window"))
        return true;
    struct Gate {
        const char *name;
        Qt::WidgetAttribute set;
    };
    static const Gate gates[] = {{"font", Qt::WA_SetFont},         {"palette", Qt::WA_SetPalette},
                                 {"cursor", Qt::WA_SetCursor},     {"locale", Qt::WA_SetLocale},
                                 {"layoutDirection", Qt::WA_SetLayoutDirection}};
    for (const Gate &g : gates)
        if (name == g.name)
            return !from->testAttribute(g.set);
    return false;
}

void CopyProperties(const QWidget *from, QWidget *to)
{
    const QMetaObject *fm = from->metaObject();
    const QMetaObject *tm = to->metaObject();
    for (int i = 0; i < fm->propertyCount(); ++i) {
        const QMetaProperty p = fm->property(i);
        if (!p.isWritable() || !p.isStored() || !p.isDesignable())
            continue;
        const QByteArray name(p.name());
        if (SkipProperty(from, name))
            continue;
        const int j = tm->indexOfProperty(name.constData());
        if (j < 0)
            continue;
        // Only what differs from the new widget: some setters clear others (a label's pixmap
        // clears its text), so writing defaults back would lose values.
        const QVariant value = p.read(from);
        const QMetaProperty target = tm->property(j);
        if (value == target.read(to))
            continue;
        if (value.metaType() == QMetaType::fromType<QPixmap>() && value.value<QPixmap>().isNull())
            continue;
        target.write(to, value);
    }
    to->setEnabled(!from->testAttribute(Qt::WA_ForceDisabled));
    for (const QByteArray &name : from->dynamicPropertyNames())
        if (!name.startsWith("_q_"))
            to->setProperty(name.constData(), from->property(name.constData()));
    if (const TCloneClass *c = ClassFor(from->metaObject()); c && c->copy && c->meta == from->metaObject())
        c->copy(from, to);
}

void ApplyHint(QWidget *w, const QString &templateHint, const QString &hintArg)
{
    if (templateHint.contains(QLatin1Char('%')))
        w->setToolTip(PlainToolTip(FormatHint(templateHint, hintArg)));
}

// Puts the hint argument into a clone tree whose hints are still the template's.
void ApplyHintTree(QWidget *w, const QString &hintArg)
{
    ApplyHint(w, w->toolTip(), hintArg);
    for (QWidget *child : ChildWidgets(w))
        ApplyHintTree(child, hintArg);
}

QWidget *MakeByClass(const QWidget *source, QWidget *parent)
{
    const TCloneClass *c = ClassFor(source->metaObject());
    if (!c)
        throw ETemplateClone(QStringLiteral("Cannot clone a control of class %1")
                                 .arg(QLatin1String(source->metaObject()->className())));
    return c->make(parent);
}

// Makes clone a copy of source; clone's own children (from a factory) are matched to source's
// by object name and class, and those missing are made.
void CloneInto(const QWidget *source, QWidget *clone, const QString &newName, const QString *hintArg)
{
    CopyProperties(source, clone);
    clone->setObjectName(newName);
    if (hintArg)
        ApplyHint(clone, source->toolTip(), *hintArg);
    if (clone->parentWidget())
        clone->setVisible(!ExplicitlyHidden(source));
    if (TCloneData *d = CloneData(source); d && !d->binders.empty()) {
        TCloneData *cd = MakeCloneData(clone);
        for (const auto &bind : d->binders) {
            bind(clone);
            cd->binders.push_back(bind);
        }
    }
    QList<QWidget *> made = ChildWidgets(clone);
    for (QWidget *child : ChildWidgets(source)) {
        QWidget *counterpart = nullptr;
        for (qsizetype i = 0; i < made.size(); ++i) {
            if (made[i]->objectName() == child->objectName() &&
                made[i]->metaObject() == child->metaObject()) {
                counterpart = made.takeAt(i);
                break;
            }
        }
        if (!counterpart)
            counterpart = MakeByClass(child, clone);
        CloneInto(child, counterpart, newName + child->objectName(), hintArg);
    }
}

QWidget *CloneWith(QWidget *source, const QString &newName, const QString *hintArg, QWidget *newParent)
{
    TCloneData *d = CloneData(source);
    QWidget *clone = d && d->factory ? d->factory(newParent) : MakeByClass(source, newParent);
    if (!clone)
        throw ETemplateClone(QStringLiteral("The factory of %1 made nothing").arg(source->objectName()));
    try {
        CloneInto(source, clone, newName, hintArg);
    } catch (...) {
        delete clone;
        throw;
    }
    return clone;
}

// ---- The register ----------------------------------------------------------------------------

struct TTemplateClone {
    QPointer<QWidget> Template;
    QString Name;
    int TemplateCloneNext = 0;     // pooled clones (the top of the pool)
    int TemplateCloneIterator = 0; // not used
    int TemplateCloneCounter = 0;  // clones made; numbers their names
    int TemplateLimit = 0;         // clones PrepareTemplateClones may make in all
    std::vector<QPointer<QWidget>> TemplateClones;
    QMetaObject::Connection destroyed;
};

std::vector<std::unique_ptr<TTemplateClone>> &Register()
{
    static std::vector<std::unique_ptr<TTemplateClone>> r;
    return r;
}

void Log(const QString &line)
{
    if (LogLevel() > 1)
        WriteLog(line);
}

TTemplateClone *Find(const QWidget *templ)
{
    for (auto &r : Register())
        if (r->Template == templ)
            return r.get();
    return nullptr;
}

void FreePool(TTemplateClone &r)
{
    for (QPointer<QWidget> &c : r.TemplateClones)
        delete c.data();
    r.TemplateClones.clear();
    r.TemplateCloneNext = 0;
}

TTemplateClone *Add(QWidget *templ, int limit)
{
    auto r = std::make_unique<TTemplateClone>();
    r->Template = templ;
    r->Name = templ->objectName();
    r->TemplateLimit = limit;
    // Pooled clones have no parent: they go with their template.
    r->destroyed = QObject::connect(templ, &QObject::destroyed, [templ] {
        auto &reg = Register();
        for (auto it = reg.begin(); it != reg.end(); ++it) {
            if ((*it)->Template.isNull() || (*it)->Template == templ) {
                FreePool(**it);
                reg.erase(it);
                break;
            }
        }
    });
    Register().push_back(std::move(r));
    return Register().back().get();
}

QString CloneName(const TTemplateClone &r)
{
    return r.Name + QStringLiteral("_Clone_") + QString::number(r.TemplateCloneCounter);
}

void MakePooledClone(TTemplateClone &r)
{
    QWidget *clone = CloneWith(r.Template, CloneName(r), nullptr, nullptr);
    MakeCloneData(clone)->hintPending = true;
    r.TemplateClones.emplace_back(clone);
    ++r.TemplateCloneNext;
    ++r.TemplateCloneCounter;
    // One call for all parts: a name holding "%2" must stay text, not take the next part.
    Log(QStringLiteral("Added TemplateClone (%1:%2): %3")
            .arg(r.Name, QString::number(r.TemplateCloneNext - 1), clone->objectName()));
}

} // namespace

void RegisterCloneClass(const QMetaObject &meta, TCloneMaker make, TCloneCopier copy)
{
    auto &classes = Classes();
    for (TCloneClass &c : classes) {
        if (c.meta == &meta) {
            c.make = std::move(make);
            c.copy = std::move(copy);
            return;
        }
    }
    classes.push_back({&meta, std::move(make), std::move(copy)});
}

void SetTemplateFactory(QWidget *templ, TCloneMaker factory)
{
    MakeCloneData(templ)->factory = std::move(factory);
}

void BindTemplateHandler(QWidget *control, std::function<void(QWidget *)> bind)
{
    bind(control);
    MakeCloneData(control)->binders.push_back(std::move(bind));
}

QWidget *CloneComponent(QWidget *source, const QString &newName, const QString &hintArg, QWidget *newParent)
{
    return CloneWith(source, newName, &hintArg, newParent);
}

QString FormatHint(const QString &hint, const QString &arg)
{
    QString out;
    const qsizetype n = hint.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = hint[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && hint[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        auto digits = [&] {
            while (j < n && (hint[j].isDigit() || hint[j] == QLatin1Char('*')))
                ++j;
        };
        const qsizetype indexStart = j;
        digits();
        if (j < n && hint[j] == QLatin1Char(':'))
            ++j;
        else
            j = indexStart;
        const bool left = j < n && hint[j] == QLatin1Char('-');
        if (left)
            ++j;
        const qsizetype widthStart = j;
        digits();
        const int width = hint.mid(widthStart, j - widthStart).toInt();
        if (j < n && hint[j] == QLatin1Char('.')) {
            ++j;
            digits();
        }
        static const QString types = QStringLiteral("sdunxefgmp");
        if (j < n && types.contains(hint[j].toLower())) {
            out += left ? arg.leftJustified(width) : arg.rightJustified(width);
            i = j + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void RegisterTemplate(QWidget *templ, int limit)
{
    if (templ && !Find(templ))
        Add(templ, limit);
}

void RegisterTemplate(QWidget *templ, int limit, TCloneMaker factory)
{
    if (!templ)
        return;
    SetTemplateFactory(templ, std::move(factory));
    RegisterTemplate(templ, limit);
}

void PrepareTemplateClones(int n)
{
    // A template freed by a clone's construction would end its record: walk by index.
    for (size_t i = 0; i < Register().size(); ++i) {
        TTemplateClone &r = *Register()[i];
        for (int made = 0; made < n && r.TemplateCloneCounter < r.TemplateLimit && r.Template; ++made)
            MakePooledClone(r);
    }
}

QWidget *GetTemplateClone(QWidget *templ, const QString &hintArg, QWidget *parent)
{
    if (!templ)
        return nullptr;
    TTemplateClone *r = Find(templ);
    if (!r)
        r = Add(templ, 0);
    while (r->TemplateCloneNext > 0) {
        QPointer<QWidget> clone = r->TemplateClones.back();
        r->TemplateClones.pop_back();
        --r->TemplateCloneNext;
        if (!clone)
            continue; // freed by someone else meanwhile
        Log(QStringLiteral("Returning TemplateClone (%1:%2): %3")
                .arg(r->Name, QString::number(r->TemplateCloneNext), clone->objectName()));
        clone->setProperty("Tag", 0);
        if (TCloneData *d = CloneData(clone); d && d->hintPending) {
            d->hintPending = false;
            ApplyHintTree(clone, hintArg);
        }
        if (parent) {
            clone->setParent(parent);
            clone->setVisible(!ExplicitlyHidden(templ));
        }
        return clone;
    }
    QWidget *clone = CloneWith(templ, CloneName(*r), &hintArg, parent);
    Log(QStringLiteral("Creating TemplateClone (%1:%2): %3")
            .arg(r->Name, QString::number(r->TemplateCloneNext), clone->objectName()));
    ++r->TemplateCloneCounter;
    return clone;
}

void ReturnTemplateClone(QWidget *templ, QWidget *clone)
{
    if (!clone)
        return;
    clone->setParent(nullptr);
    TTemplateClone *r = templ ? Find(templ) : nullptr;
    if (!r) {
        Log(QStringLiteral("Not Recycling bad TemplateClone B (%1): %2")
                .arg(templ ? templ->objectName() : QString(), clone->objectName()));
        delete clone;
        return;
    }
    if (!clone->objectName().startsWith(r->Name + QStringLiteral("_Clone_"), Qt::CaseSensitive)) {
        Log(QStringLiteral("Not Recycling bad TemplateClone A (%1): %2").arg(r->Name, clone->objectName()));
        delete clone;
        return;
    }
    // Given back twice, it would be handed out twice.
    for (const QPointer<QWidget> &pooled : r->TemplateClones)
        if (pooled == clone)
            return;
    r->TemplateClones.emplace_back(clone);
    ++r->TemplateCloneNext;
}

void DetachWidgets(const QList<QWidget *> &widgets)
{
    // A move inside one window costs nothing: the widgets go into small holders there, and each
    // holder leaves the window once, then its widgets leave the holder's short chain.
    constexpr qsizetype kChunk = 48;
    for (qsizetype from = 0; from < widgets.size(); from += kChunk) {
        const qsizetype to = std::min(widgets.size(), from + kChunk);
        std::unique_ptr<QWidget> holder;
        for (qsizetype k = from; k < to; ++k) {
            QWidget *w = widgets[k];
            if (!w || !w->parentWidget())
                continue;
            if (!holder)
                holder = std::make_unique<QWidget>(w->parentWidget());
            w->setParent(holder.get());
        }
        if (!holder)
            continue;
        holder->setParent(nullptr);
        for (qsizetype k = from; k < to; ++k)
            if (widgets[k] && widgets[k]->parentWidget() == holder.get())
                widgets[k]->setParent(nullptr);
    }
}

void ClearTemplateClones(QWidget *templ)
{
    if (TTemplateClone *r = Find(templ)) {
        Log(QStringLiteral("Clear TemplateClones (%1): %1").arg(r->Name));
        FreePool(*r);
    }
}

void TemplateCloneStatus(QStringList &lines)
{
    for (const auto &r : Register())
        lines.append(QStringLiteral("Template Clone: %1 has %2/%3")
                         .arg(r->Name, QString::number(r->TemplateCloneNext),
                              QString::number(r->TemplateCloneCounter)));
}

int TemplateClonesPooled(const QWidget *templ)
{
    const TTemplateClone *r = Find(templ);
    return r ? r->TemplateCloneNext : -1;
}

int TemplateClonesMade(const QWidget *templ)
{
    const TTemplateClone *r = Find(templ);
    return r ? r->TemplateCloneCounter : -1;
}
