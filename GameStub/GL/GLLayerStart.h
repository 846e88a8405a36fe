#pragma once

#include <cstdint>

// The display the stub probes: the main one.
inline constexpr uint32_t kGLMainDisplay = 1;

// The GL layer's start, run once by the stub's static anchor before main: the worker thread, the
// command registry, the constant-name maps, then the renderer probe of the main display on the
// calling thread. At exit the worker runs every record still written and is joined. Rooms start
// none of it themselves; a program without the stub's anchor calls this when it needs the layer.
void GLLayerStart();

// Joins the shell's game views to the layer: a view's redraw presents the current device, and a
// live resize of the view starts and ends the current device's. GLLayerStart does it; a program
// without the stub's anchor calls it to present through its views.
void GLJoinShellViews();
