#include "app/vulkan_window.h"

#include <SDL3/SDL_vulkan.h>

namespace Orvel3D
{

bool VulkanWindow::loadLibrary()
{
    if (holdsLibrary)
        return true;
    holdsLibrary = SDL_Vulkan_LoadLibrary(nullptr);
    return holdsLibrary;
}

bool VulkanWindow::create(const WindowSettings& settings, const std::string& title)
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, settings.width);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, settings.height);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, settings.borderless);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, settings.resizable);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN, true);
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title.c_str());
    SDL_Window* made = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    if (!made)
        return false;
    owned.reset(made);
    view = made;
    return true;
}

void VulkanWindow::handOver()
{
    (void)owned.release();
    holdsLibrary = false;
}

void VulkanWindow::release()
{
    if (owned)
    {
        owned.reset();
        view = nullptr;
    }
    if (holdsLibrary)
    {
        SDL_Vulkan_UnloadLibrary();
        holdsLibrary = false;
    }
}

} // namespace Orvel3D
