#pragma once
// A first start asks whether usage data may be sent, in a modal box. Tests that start the real
// program answer it beforehand in the settings store under their own XDG_CONFIG_HOME (a program
// named for a product keeps its settings under that product's key). The what's-new notes count as
// read, so that no viewer window takes the keys meant for the main window.
#include <QObject>
#include <QString>

#include "RegConfig.h"
#include "TestSupport.h"

inline void AnswerUsageQuestion(const QString &configHome, const QString &product = QString())
{
    testsupport::EnvScope scope;
    scope.Set("XDG_CONFIG_HOME", configHome);
    QObject owner;
    TRegConfig rc(&owner);
    rc.SetDefaultKeyBase();
    if (!product.isEmpty())
        rc.SetKeyBase(rc.KeyBase() + u'\\' + product);
    rc.SetString(QStringLiteral("SendUsage"), QStringLiteral("False"));
    rc.SetString(QStringLiteral("LastWhatsNew"), QStringLiteral("2999-12-31 23:59"));
}
