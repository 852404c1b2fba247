// platform/windowing/qt: choosing the Qt backend. Only the viewer program and the tests of real
// windows link it (vistel_windowing_qt); everything else runs on the core alone.
#pragma once

namespace win
{

// Selects the Qt backend (real windows with GL surfaces; window surfaces are provided, see
// surfaces/WindowSurfaces.h). argc/argv go to Qt (it may remove its own options). 0 when no
// display can be opened (the headless backend then stays in use).
int UseQtBackend(int& argc, char** argv);

} // namespace win
