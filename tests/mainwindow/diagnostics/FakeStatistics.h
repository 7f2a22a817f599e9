// The collector's tags as the statistics document gives them: preset "Val-" codes below 100,
// every other name 100 + its place; a small event table.
#pragma once

#include <map>
#include <memory>

#include <QStringList>

#include "UsageData.h"
#include "XML.h"

class FakeStatistics : public IUsageStatistics {
public:
    std::unique_ptr<TXMLElement> asXML() override
    {
        auto stats = std::make_unique<TXMLElement>();
        stats->XMLFromString(document);
        return stats;
    }
    int TagFromString(const QString &name) override
    {
        if (name.startsWith("Val-"))
            return name.mid(4).toInt();
        if (!names.contains(name))
            names << name;
        return 100 + int(names.indexOf(name));
    }
    QString StringFromTag(int tag) override { return names.value(tag - 100); }
    QString EventName(int code) override { return events.count(code) ? events.at(code) : QString(); }

    QString document;
    QStringList names;
    std::map<int, QString> events{{5, QStringLiteral("Five")}};
};
