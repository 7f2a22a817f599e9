#pragma once
// What the main window counts through: commands, controls, named events and option changes. The
// usage collector (services/statistics/CollectStats.h) implements it; tests put recording counters in its place.
#include "services/statistics/UsageCounting.h"
