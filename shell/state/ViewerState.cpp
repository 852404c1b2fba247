// shell/state: the one ViewerState instance.
#include "shell/state/ViewerState.h"

#include <new>

namespace
{
bool verboseDiagnosticsFlag = false;
}

ViewerState viewerState(verboseDiagnosticsFlag);

void ResetViewerState()
{
    bool& flag = viewerState.VerboseDiagnostics;
    flag = false;
    // Destroying and rebuilding in the same storage keeps the address of the global valid for code
    // that holds it.
    viewerState.~ViewerState();
    new (&viewerState) ViewerState(flag);
}
