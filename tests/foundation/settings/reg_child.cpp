// Writes settings from a process of its own. "types": the dword A=1, the string B="1" and the
// Boolean C=true. "burst <prefix> <n>": n values <prefix>_<i> = i, one write each.
#include <QCoreApplication>

#include "RegConfig.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TRegConfig config;
    if (args.value(1) == QLatin1String("types")) {
        config.SetInteger(QStringLiteral("A"), 1);
        config.SetString(QStringLiteral("B"), QStringLiteral("1"));
        config.SetTruth(QStringLiteral("C"), true);
        return config.WriteLocation() == wlCurrentUser ? 0 : 1;
    }
    if (args.value(1) == QLatin1String("burst")) {
        const QString prefix = args.value(2);
        const int n = args.value(3).toInt();
        for (int i = 0; i < n; ++i)
            config.SetInteger(prefix + u'_' + QString::number(i), i);
        return 0;
    }
    return 2;
}
