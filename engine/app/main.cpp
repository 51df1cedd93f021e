// The program's entry: SDL's main callbacks, each forwarding to the one AppHost of the process. This is the only
// file that pulls in main(); everything else links as a library so tests can drive the host directly.
#define SDL_MAIN_USE_CALLBACKS
#include <SDL3/SDL_main.h>

#include "app/app_host.h"

namespace
{

// Built by whichever callback runs first and destroyed at process exit.
Orvel3D::AppHost& host()
{
    static Orvel3D::AppHost instance;
    return instance;
}

} // namespace

SDL_AppResult SDL_AppInit(void**, int argc, char* argv[])
{
    return host().init(argc, argv);
}

SDL_AppResult SDL_AppIterate(void*)
{
    return host().iterate();
}

SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    return host().handleEvent(event);
}

void SDL_AppQuit(void*, SDL_AppResult result)
{
    host().quit(result);
}
