#include "UsageCollector.h"

#include "CollectStats.h"
#include "WinHelpers.h"

std::unique_ptr<IUsageCounter> MakeUsageCollector()
{
    auto collector = std::make_unique<TQuilCollectStats>();
    collector->SetReplyWanted(false);
    collector->SetTracking(false);
    return collector;
}

void UsageCollectorParameters(IUsageCounter *counter)
{
    if (auto *collector = dynamic_cast<TQuilCollectStats *>(counter))
        collector->SetParams(QStringLiteral("vr=") + ProgramVersionText(QStringLiteral("111")));
}

void UsageCollectorDebug(IUsageCounter *counter, int debugMode)
{
    if (auto *collector = dynamic_cast<TQuilCollectStats *>(counter))
        collector->SetDebugFlag(debugMode > 0);
}
