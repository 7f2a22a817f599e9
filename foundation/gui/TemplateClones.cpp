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
// as a hidden child object so that it lives and dies with the widget. Every clone carries its
// source's binders too (a clone can be cloned in turn): they are shared, and copied only when a
// control gets one more.
using TBinders = std::vector<std::function<void(QWidget *)>>;

class TCloneData : public QObject {
public:
    explicit TCloneData(QObject *owner) : QObject(owner) {}
    TCloneMaker factory;
    std::shared_ptr<const TBinders> binders;
    // A pooled clone made ahead of time has not had its hint argument yet.
    bool hintPending = false;
};

TCloneData *CloneData(const QWidget *w)
{
    for (QObject *child : w->children())
        if (!child->isWidgetType())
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

// How the properties of one class are copied onto a widget of another: worked out once per pair
// of classes, since looking properties up by name (and the enumerators behind them) cost more than
// the copying itself.
struct TPropertyCopy {
    QMetaProperty from;
    QMetaProperty to;
    int gate = -1;           // a Qt::WidgetAttribute: copied only when set on the source
    bool windowOnly = false; // means something on a window only
    bool pixmap = false;     // a null pixmap is never copied
};

struct TCopyPlan {
    const QMetaObject *from = nullptr;
    const QMetaObject *to = nullptr;
    std::vector<TPropertyCopy> properties;
    TCloneCopier copy; // the source class's own copier, when it has one of its own
    // The values of a widget as the source class's maker makes it, without and with a parent (a
    // new child's geometry is not a new window's): a new part holds them until it is copied to,
    // so they are read once rather than from every new part. Empty when not known (yet).
    std::vector<QVariant> fresh[2];
    bool freshTried[2] = {false, false};
};

std::vector<std::unique_ptr<TCopyPlan>> &Plans()
{
    static std::vector<std::unique_ptr<TCopyPlan>> plans;
    return plans;
}

// Properties that only mean something on a window, or that follow the parent unless set.
bool PlanProperty(const QByteArray &name, TPropertyCopy &c)
{
    static const QByteArray never[] = {"objectName", "visible", "enabled", "pos", "size"};
    for (const QByteArray &n : never)
        if (name == n)
            return false;
    c.windowOnly = name.startsWith("window");
    struct Gate {
        const char *name;
        Qt::WidgetAttribute set;
    };
    static const Gate gates[] = {{"font", Qt::WA_SetFont},         {"palette", Qt::WA_SetPalette},
                                 {"cursor", Qt::WA_SetCursor},     {"locale", Qt::WA_SetLocale},
                                 {"layoutDirection", Qt::WA_SetLayoutDirection}};
    for (const Gate &g : gates)
        if (name == g.name)
            c.gate = g.set;
    return true;
}

TCopyPlan &PlanFor(const QMetaObject *fm, const QMetaObject *tm)
{
    for (const auto &p : Plans())
        if (p->from == fm && p->to == tm)
            return *p;
    auto plan = std::make_unique<TCopyPlan>();
    plan->from = fm;
    plan->to = tm;
    for (int i = 0; i < fm->propertyCount(); ++i) {
        const QMetaProperty p = fm->property(i);
        if (!p.isWritable() || !p.isStored() || !p.isDesignable())
            continue;
        TPropertyCopy c;
        if (!PlanProperty(QByteArray(p.name()), c))
            continue;
        const int j = tm->indexOfProperty(p.name());
        if (j < 0)
            continue;
        c.from = p;
        c.to = tm->property(j);
        c.pixmap = p.metaType() == QMetaType::fromType<QPixmap>();
        plan->properties.push_back(c);
    }
    if (const TCloneClass *c = ClassFor(fm); c && c->copy && c->meta == fm)
        plan->copy = c->copy;
    Plans().push_back(std::move(plan));
    return *Plans().back();
}

QWidget *MakeByClass(const QWidget *source, QWidget *parent);

// The values a part made by MakeByClass holds before it is copied to (see TCopyPlan::fresh).
const std::vector<QVariant> *FreshValues(TCopyPlan &plan, const QWidget *from, bool parented)
{
    if (!plan.freshTried[parented]) {
        plan.freshTried[parented] = true;
        QWidget holder;
        std::unique_ptr<QWidget> made(MakeByClass(from, parented ? &holder : nullptr));
        if (made->metaObject() == plan.to) {
            plan.fresh[parented].reserve(plan.properties.size());
            for (const TPropertyCopy &c : plan.properties)
                plan.fresh[parented].push_back(c.to.read(made.get()));
        }
    }
    return plan.fresh[parented].empty() ? nullptr : &plan.fresh[parented];
}

// Copies from's properties onto to; made tells that to is new from MakeByClass, untouched since.
void CopyProperties(const QWidget *from, QWidget *to, bool made)
{
    TCopyPlan &plan = PlanFor(from->metaObject(), to->metaObject());
    const std::vector<QVariant> *fresh = made ? FreshValues(plan, from, to->parentWidget() != nullptr) : nullptr;
    const bool window = from->isWindow();
    for (size_t k = 0; k < plan.properties.size(); ++k) {
        const TPropertyCopy &c = plan.properties[k];
        if ((c.windowOnly && !window) || (c.gate >= 0 && !from->testAttribute(Qt::WidgetAttribute(c.gate))))
            continue;
        // Only what differs from the new widget: some setters clear others (a label's pixmap
        // clears its text), so writing defaults back would lose values. What follows the parent
        // (the gated ones) is read from the widget itself.
        const QVariant value = c.from.read(from);
        if (c.pixmap && value.value<QPixmap>().isNull())
            continue;
        if (fresh && c.gate < 0 ? value == (*fresh)[k] : value == c.to.read(to))
            continue;
        c.to.write(to, value);
    }
    to->setEnabled(!from->testAttribute(Qt::WA_ForceDisabled));
    for (const QByteArray &name : from->dynamicPropertyNames())
        if (!name.startsWith("_q_"))
            to->setProperty(name.constData(), from->property(name.constData()));
    if (plan.copy)
        plan.copy(from, to);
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

// Makes clone a copy of source (made: clone is new from MakeByClass); clone's own children (from a
// factory) are matched to source's by object name and class, and those missing are made.
void CloneInto(const QWidget *source, QWidget *clone, bool made, const QString &newName, const QString *hintArg)
{
    CopyProperties(source, clone, made);
    clone->setObjectName(newName);
    if (hintArg)
        ApplyHint(clone, source->toolTip(), *hintArg);
    if (TCloneData *d = CloneData(source); d && d->binders) {
        for (const auto &bind : *d->binders)
            bind(clone);
        TCloneData *cd = MakeCloneData(clone);
        if (cd->binders) { // its factory's own come first
            auto both = std::make_shared<TBinders>(*cd->binders);
            both->insert(both->end(), d->binders->begin(), d->binders->end());
            cd->binders = std::move(both);
        } else
            cd->binders = d->binders;
    }
    QList<QWidget *> own = ChildWidgets(clone);
    for (QWidget *child : ChildWidgets(source)) {
        QWidget *counterpart = nullptr;
        for (qsizetype i = 0; i < own.size(); ++i) {
            if (own[i]->objectName() == child->objectName() && own[i]->metaObject() == child->metaObject()) {
                counterpart = own.takeAt(i);
                break;
            }
        }
        const bool childMade = !counterpart;
        if (childMade)
            counterpart = MakeByClass(child, clone);
        CloneInto(child, counterpart, childMade, newName + child->objectName(), hintArg);
    }
    // Shown last: a tree still hidden is built without show events and repaints of its parts.
    if (clone->parentWidget())
        clone->setVisible(!ExplicitlyHidden(source));
}

QWidget *CloneWith(QWidget *source, const QString &newName, const QString *hintArg, QWidget *newParent)
{
    TCloneData *d = CloneData(source);
    const bool made = !(d && d->factory);
    QWidget *clone = made ? MakeByClass(source, newParent) : d->factory(newParent);
    if (!clone)
        throw ETemplateClone(QStringLiteral("The factory of %1 made nothing").arg(source->objectName()));
    try {
        CloneInto(source, clone, made, newName, hintArg);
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
    Plans().clear(); // they hold the copiers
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
    TCloneData *d = MakeCloneData(control);
    auto binders = d->binders ? std::make_shared<TBinders>(*d->binders) : std::make_shared<TBinders>();
    binders->push_back(std::move(bind));
    d->binders = std::move(binders);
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
