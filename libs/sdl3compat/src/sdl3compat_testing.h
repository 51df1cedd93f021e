// Test entry of the SDL3 layer: translates one SDL2 event without polling, so the mapping can be checked as a
// table of cases. Not part of the SDL3 API; only the layer's own tests include it.
#pragma once

#include "SDL3/SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills `out` from the SDL2 `SDL_Event` at `sdl2Event`; false when it has no SDL3 counterpart (or an added
// gamepad cannot be opened). Texts of the result point into the layer's event memory.
bool SDL3C_TranslateEvent(const void* sdl2Event, SDL_Event* out);

#ifdef __cplusplus
}
#endif
