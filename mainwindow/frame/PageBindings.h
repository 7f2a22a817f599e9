#pragma once
// Makes the main area's page layout, the information panes and the redraw deferral for the form
// and binds their steps to the form's other areas (steps not built yet log their seam).
#include <memory>

class TfPlendo;
class TDeferredUpdates;
class TInfoPanes;
class TMainArea;

#include "DeferredUpdates.h"
#include "InfoPanes.h"
#include "MainArea.h"

void MakePageAreas(TfPlendo &form, std::unique_ptr<TDeferredUpdates> &deferred, std::unique_ptr<TMainArea> &pages,
                   std::unique_ptr<TInfoPanes> &panes);
