#pragma once
// The main window's usage collector and the creation steps that set it up. The steps reach it
// through the form's counter and do nothing when a test has put another counter in its place.
#include <memory>

class IUsageCounter;

// The collector as the form starts with it: not counting until the option "TrackUsage" says so.
std::unique_ptr<IUsageCounter> MakeUsageCollector();
// The upload's query: "vr=" + the program's version in three parts (a "--version" override counts).
void UsageCollectorParameters(IUsageCounter *counter);
// The upload asks the service for its debug reply while the program runs with a debug level.
void UsageCollectorDebug(IUsageCounter *counter, int debugMode);
