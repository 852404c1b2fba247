// platform/windowing/surfaces: what lets devices draw into windows. The core and the headless
// backend know no GL; this library joins them to the render layer.
#pragma once

namespace win
{

// Registers with the render layer the provider that turns a window handle into the surface the
// backend in use gives that window, and gives headless top-level windows (not dialogs) an
// offscreen surface that follows their client size. Called before a device is made on a window
// (the viewer's device creation does; so does selecting the Qt backend); calling it again
// changes nothing.
void ProvideWindowSurfaces();

} // namespace win
