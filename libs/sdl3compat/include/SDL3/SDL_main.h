// Program entry for the SDL3 main-callback model. Include this in exactly one file, with SDL_MAIN_USE_CALLBACKS
// defined before the include: that file then gets main(), which hands the four SDL_App* callbacks (defined by
// that program) to SDL_EnterAppMainCallbacks. Without SDL_MAIN_USE_CALLBACKS only the callback declarations
// are seen, so test binaries can link the same code and keep their own main().
#pragma once

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

SDL_AppResult SDL_AppInit(void** appstate, int argc, char* argv[]);
SDL_AppResult SDL_AppIterate(void* appstate);
SDL_AppResult SDL_AppEvent(void* appstate, SDL_Event* event);
void SDL_AppQuit(void* appstate, SDL_AppResult result);

#ifdef __cplusplus
}
#endif

#ifdef SDL_MAIN_USE_CALLBACKS
int main(int argc, char* argv[])
{
    return SDL_EnterAppMainCallbacks(argc, argv, SDL_AppInit, SDL_AppIterate, SDL_AppEvent, SDL_AppQuit);
}
#endif
