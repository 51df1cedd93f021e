// The Vulkan glue of the SDL3 API subset: loading the Vulkan library, the instance extensions a window needs,
// and surfaces. Declares the few Vulkan handle types itself when vulkan_core.h has not been included, with the
// same definitions, so either include order works.
#pragma once

#include "SDL.h"

#define SDL_Vulkan_LoadLibrary SDL3C_Vulkan_LoadLibrary
#define SDL_Vulkan_GetVkGetInstanceProcAddr SDL3C_Vulkan_GetVkGetInstanceProcAddr
#define SDL_Vulkan_UnloadLibrary SDL3C_Vulkan_UnloadLibrary
#define SDL_Vulkan_GetInstanceExtensions SDL3C_Vulkan_GetInstanceExtensions
#define SDL_Vulkan_CreateSurface SDL3C_Vulkan_CreateSurface
#define SDL_Vulkan_DestroySurface SDL3C_Vulkan_DestroySurface

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VULKAN_CORE_H_
typedef struct VkInstance_T* VkInstance;
#if defined(__LP64__) || defined(_WIN64) || defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
typedef struct VkSurfaceKHR_T* VkSurfaceKHR;
#else
typedef uint64_t VkSurfaceKHR;
#endif
#endif
struct VkAllocationCallbacks;

typedef void (*SDL_FunctionPointer)(void);

// Loads the Vulkan loader (`path` null for the system's). Needs the video subsystem; returns false with
// SDL_GetError set when the video driver has no Vulkan support or the library is missing.
bool SDL_Vulkan_LoadLibrary(const char* path);
// vkGetInstanceProcAddr of the loaded library, or null.
SDL_FunctionPointer SDL_Vulkan_GetVkGetInstanceProcAddr(void);
void SDL_Vulkan_UnloadLibrary(void);
// The instance extensions that window surfaces of the current video driver need; `count` receives their
// number. The array and the names are owned by SDL. Null with SDL_GetError set on failure.
char const* const* SDL_Vulkan_GetInstanceExtensions(Uint32* count);
// Creates a surface for `window` into `surface`. The allocator is not used: the surface is made and destroyed
// with the default allocator. Returns false with SDL_GetError set.
bool SDL_Vulkan_CreateSurface(SDL_Window* window, VkInstance instance, const struct VkAllocationCallbacks* allocator,
                              VkSurfaceKHR* surface);
// Destroys a surface made by SDL_Vulkan_CreateSurface (the allocator is ignored, as above).
void SDL_Vulkan_DestroySurface(VkInstance instance, VkSurfaceKHR surface,
                               const struct VkAllocationCallbacks* allocator);

#ifdef __cplusplus
}
#endif
