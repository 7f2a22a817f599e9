#include "AboutBox.h"

bool EarlyTermination = false;
bool StartingUp = false;
