// state: the one ViewerState instance.
#include "state/ViewerState.h"

#include "diagnostics/Diagnostics.h"

#include <new>

// Holds the shared record and resets it by rebuilding it in place.
ViewerState viewerState(VerboseDiagnostics);

void ResetViewerState()
{
    // Bound to storage outside the record, so it outlives the destructor call.
    bool& flag = viewerState.VerboseDiagnostics;
    flag = false;
    viewerState.~ViewerState();
    new (&viewerState) ViewerState(flag);
}
