#pragma once
// The program's own controls, in one include.
#include "DragPanel.h"
#include "QuilAAShape.h"
#include "QuilImage.h"
#include "QuilImageButton.h"
#include "QuilLabel.h"
#include "QuilPanel.h"
#include "QuilShape.h"
#include "QuilTimer.h"
#include "QuilTracker.h"
