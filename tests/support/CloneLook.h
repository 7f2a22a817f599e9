#pragma once
// Compares a template clone with its template over what the user sees and what it carries: class,
// every stored property, font, palette, cursor, tool tip (with its hint argument put in), the
// visibility of its parts, dynamic properties, and the same for every part, named as the clone's
// parts are named. Failures name the part and the property.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QMetaProperty>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include "FormHelpers.h"
#include "TemplateClones.h"

namespace clonelook {

// What a clone is not meant to share with its template: its name and visibility (checked apart),
// and, at the top, what differs between a window (a pooled clone) and a child.
// What only means something on a window is left out below the top, where neither is one.
inline bool Skipped(const QByteArray &name, bool top)
{
    static const QSet<QByteArray> always{"objectName", "visible", "toolTip"};
    static const QSet<QByteArray> atTop{"normalGeometry", "modal",     "isActiveWindow", "minimized",
                                        "maximized",      "fullScreen", "frameGeometry"};
    return always.contains(name) || name.startsWith("window") || (top && atTop.contains(name));
}

// Pictures and icons have no equality of their own as variants.
inline QVariant Comparable(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QPixmap>())
        return v.value<QPixmap>().toImage();
    if (v.metaType() == QMetaType::fromType<QIcon>()) // the same icon: shared, not copied
        return v.value<QIcon>().cacheKey();
    return v;
}

inline QString Shown(const QVariant &v)
{
    return v.toString().isEmpty() && !v.isNull() ? QString::fromLatin1(v.metaType().name()) : v.toString();
}

// topExcept: dynamic properties of the top widget that the clone does not keep (a pooled clone's
// Tag is cleared when it is handed out).
inline void ExpectSameLook(const QWidget *templ, const QWidget *clone, const QString &cloneName, const QString &hintArg,
                           const QSet<QByteArray> &topExcept = {}, bool top = true)
{
    ASSERT_TRUE(templ && clone);
    const std::string where = cloneName.toStdString();
    ASSERT_EQ(clone->metaObject(), templ->metaObject()) << where;
    EXPECT_EQ(clone->objectName(), cloneName);
    const QMetaObject *m = templ->metaObject();
    for (int i = 0; i < m->propertyCount(); ++i) {
        const QMetaProperty p = m->property(i);
        if (!p.isReadable() || Skipped(p.name(), top))
            continue;
        const QVariant want = Comparable(p.read(templ));
        const QVariant got = Comparable(p.read(clone));
        EXPECT_EQ(got, want) << where << "." << p.name() << ": " << Shown(got).toStdString() << " instead of "
                             << Shown(want).toStdString();
    }
    EXPECT_EQ(clone->font(), templ->font()) << where;
    EXPECT_EQ(clone->palette(), templ->palette()) << where;
    EXPECT_EQ(clone->cursor().shape(), templ->cursor().shape()) << where;
    EXPECT_EQ(clone->isEnabled(), templ->isEnabled()) << where;
    const QString tip = templ->toolTip();
    EXPECT_EQ(clone->toolTip(), tip.contains(u'%') ? PlainToolTip(FormatHint(tip, hintArg)) : tip) << where;
    if (!top) {
        EXPECT_EQ(clone->isHidden(), templ->isHidden()) << where;
    }
    for (const QByteArray &name : templ->dynamicPropertyNames()) {
        if (name.startsWith("_q_") || (top && topExcept.contains(name)))
            continue;
        EXPECT_EQ(clone->property(name.constData()), templ->property(name.constData())) << where << " [" << name.constData() << "]";
    }

    QList<const QWidget *> parts, cloneParts;
    for (const QObject *o : templ->children())
        if (o->isWidgetType())
            parts.append(static_cast<const QWidget *>(o));
    for (const QObject *o : clone->children())
        if (o->isWidgetType())
            cloneParts.append(static_cast<const QWidget *>(o));
    ASSERT_EQ(cloneParts.size(), parts.size()) << where;
    for (qsizetype k = 0; k < parts.size(); ++k) // in the same order: the same stacking
        ExpectSameLook(parts[k], cloneParts[k], cloneName + parts[k]->objectName(), hintArg, topExcept, false);
}

} // namespace clonelook
