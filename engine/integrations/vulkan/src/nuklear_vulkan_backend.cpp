#include "nuklear_vulkan_backend.h"

#include "log/logger.h"
#include "vk_device.h"
#include "vk_pipelines.h"
#include "vk_result.h"

#include "nuklear.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <string>

namespace Orvel3D
{
namespace
{

// Generated at build time from shaders/nuklear_gui.{vert,frag}.
#include "nuklear_gui_frag.h"
#include "nuklear_gui_vert.h"

constexpr VkFormat FontFormat = VK_FORMAT_R8G8B8A8_UNORM;

const nk_draw_vertex_layout_element VertexLayout[] = {
    {NK_VERTEX_POSITION, NK_FORMAT_FLOAT, 0},
    {NK_VERTEX_TEXCOORD, NK_FORMAT_FLOAT, 8},
    {NK_VERTEX_COLOR, NK_FORMAT_R8G8B8A8, 16},
    {NK_VERTEX_LAYOUT_END},
};

// SDL hands positions as floats; Nuklear takes whole pixels. Non-finite or absurd values (never sent by SDL)
// would make the conversion undefined, so they are pinned first.
int toPixel(float value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr float Limit = 1.0e6f;
    return static_cast<int>(value < -Limit ? -Limit : (value > Limit ? Limit : value));
}

void feedKey(nk_context* ctx, SDL_Scancode scancode, bool isDown, bool isCtrl)
{
    switch (scancode)
    {
    case SDL_SCANCODE_C: nk_input_key(ctx, NK_KEY_COPY, isDown && isCtrl); break;
    case SDL_SCANCODE_V: nk_input_key(ctx, NK_KEY_PASTE, isDown && isCtrl); break;
    case SDL_SCANCODE_X: nk_input_key(ctx, NK_KEY_CUT, isDown && isCtrl); break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: nk_input_key(ctx, NK_KEY_ENTER, isDown); break;
    case SDL_SCANCODE_ESCAPE: nk_input_key(ctx, NK_KEY_TEXT_RESET_MODE, isDown); break;
    case SDL_SCANCODE_BACKSPACE: nk_input_key(ctx, NK_KEY_BACKSPACE, isDown); break;
    case SDL_SCANCODE_TAB: nk_input_key(ctx, NK_KEY_TAB, isDown); break;
    case SDL_SCANCODE_HOME:
        nk_input_key(ctx, NK_KEY_TEXT_START, isDown);
        nk_input_key(ctx, NK_KEY_SCROLL_START, isDown);
        break;
    case SDL_SCANCODE_END:
        nk_input_key(ctx, NK_KEY_TEXT_END, isDown);
        nk_input_key(ctx, NK_KEY_SCROLL_END, isDown);
        break;
    case SDL_SCANCODE_PAGEUP: nk_input_key(ctx, NK_KEY_SCROLL_UP, isDown); break;
    case SDL_SCANCODE_PAGEDOWN: nk_input_key(ctx, NK_KEY_SCROLL_DOWN, isDown); break;
    case SDL_SCANCODE_DELETE: nk_input_key(ctx, NK_KEY_DEL, isDown); break;
    case SDL_SCANCODE_LEFT: nk_input_key(ctx, isCtrl ? NK_KEY_TEXT_WORD_LEFT : NK_KEY_LEFT, isDown); break;
    case SDL_SCANCODE_RIGHT: nk_input_key(ctx, isCtrl ? NK_KEY_TEXT_WORD_RIGHT : NK_KEY_RIGHT, isDown); break;
    case SDL_SCANCODE_UP: nk_input_key(ctx, NK_KEY_UP, isDown); break;
    case SDL_SCANCODE_DOWN: nk_input_key(ctx, NK_KEY_DOWN, isDown); break;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: nk_input_key(ctx, NK_KEY_SHIFT, isDown); break;
    default: break;
    }
}

bool isHandledKey(SDL_Scancode scancode)
{
    switch (scancode)
    {
    case SDL_SCANCODE_C:
    case SDL_SCANCODE_V:
    case SDL_SCANCODE_X:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return true;
    default: return false;
    }
}

// The system clipboard behind Nuklear's copy, cut and paste keys.
void clipboardPaste(nk_handle, nk_text_edit* edit)
{
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return;
    nk_textedit_paste(edit, text, static_cast<int>(std::strlen(text)));
    SDL_free(text);
}

void clipboardCopy(nk_handle, const char* text, int length)
{
    if (text == nullptr || length <= 0)
        return;
    const std::string copy(text, static_cast<size_t>(length));
    SDL_SetClipboardText(copy.c_str());
}

// A module of the embedded GUI code; a failure is logged after `what`.
UniqueShaderModule makeShaderModule(VkDevice device, const uint32_t* words, size_t bytes, const char* what)
{
    auto info = MakeInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = bytes;
    info.pCode = words;
    UniqueShaderModule module;
    if (!VkCheck(vkCreateShaderModule(device, &info, nullptr, module.replace(device)), "vkCreateShaderModule", what))
        module.reset();
    return module;
}

} // namespace

// The Nuklear side: the context, the draw-command buffer, the font atlas and its white texel.
struct NuklearVulkanBackend::NuklearState
{
    nk_context context{};
    nk_buffer commands{};
    nk_font_atlas atlas{};
    nk_draw_null_texture nullTexture{};
    bool isContextReady = false;

    ~NuklearState()
    {
        nk_font_atlas_clear(&atlas);
        nk_buffer_free(&commands);
        if (isContextReady)
            nk_free(&context);
    }
};

bool FeedSdlEventToNuklear(nk_context* ctx, const SDL_Event& event)
{
    if (ctx == nullptr)
        return false;
    switch (event.type)
    {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    {
        if (!isHandledKey(event.key.scancode))
            return false;
        const bool isCtrl = (event.key.mod & SDL_KMOD_CTRL) != 0;
        feedKey(ctx, event.key.scancode, event.type == SDL_EVENT_KEY_DOWN, isCtrl);
        return true;
    }
    case SDL_EVENT_TEXT_INPUT:
    {
        if (event.text.text == nullptr || event.text.text[0] == '\0')
            return true;
        nk_glyph glyph = {};
        for (size_t i = 0; i < NK_UTF_SIZE && event.text.text[i] != '\0'; ++i)
            glyph[i] = event.text.text[i];
        nk_input_glyph(ctx, glyph);
        return true;
    }
    case SDL_EVENT_MOUSE_MOTION: nk_input_motion(ctx, toPixel(event.motion.x), toPixel(event.motion.y)); return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    {
        nk_buttons button = NK_BUTTON_MAX;
        if (event.button.button == 1)
            button = NK_BUTTON_LEFT;
        else if (event.button.button == 2)
            button = NK_BUTTON_MIDDLE;
        else if (event.button.button == 3)
            button = NK_BUTTON_RIGHT;
        if (button == NK_BUTTON_MAX)
            return false;
        nk_input_button(ctx, button, toPixel(event.button.x), toPixel(event.button.y),
                        event.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
        return true;
    }
    case SDL_EVENT_MOUSE_WHEEL: nk_input_scroll(ctx, nk_vec2(event.wheel.x, event.wheel.y)); return true;
    default: return false;
    }
}

SDL_Event GuiEventInPixels(const SDL_Event& event, float density)
{
    SDL_Event scaled = event;
    if (!std::isfinite(density) || density <= 0.0f)
        return scaled;
    switch (event.type)
    {
    case SDL_EVENT_MOUSE_MOTION:
        scaled.motion.x *= density;
        scaled.motion.y *= density;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        scaled.button.x *= density;
        scaled.button.y *= density;
        break;
    default:
        break;
    }
    return scaled;
}

std::optional<VkRect2D> GuiScissorForClip(const struct nk_rect& clip, uint32_t fbWidth, uint32_t fbHeight)
{
    float x = clip.x;
    float y = clip.y;
    float w = clip.w;
    float h = clip.h;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    if (!(std::fabs(w) > 0.0f) || !(std::fabs(h) > 0.0f))
        return std::nullopt;
    if (w < 0.0f)
        x += w;
    if (h < 0.0f)
        y += h;
    // Work in 64 bits so that huge rectangles clamp instead of overflowing.
    constexpr double Limit = 1.0e9;
    const auto clampEdge = [&](float v) { return static_cast<int64_t>(std::fmax(-Limit, std::fmin(Limit, v))); };
    int64_t left = clampEdge(x);
    int64_t top = clampEdge(y);
    int64_t spanX = clampEdge(std::fabs(w));
    int64_t spanY = clampEdge(std::fabs(h));
    if (spanX == 0 || spanY == 0)
        return std::nullopt;
    if (left < 0)
    {
        spanX = spanX + left < 0 ? 0 : spanX + left;
        left = 0;
    }
    if (top < 0)
    {
        spanY = spanY + top < 0 ? 0 : spanY + top;
        top = 0;
    }
    if (left >= static_cast<int64_t>(fbWidth) || top >= static_cast<int64_t>(fbHeight))
        return std::nullopt;
    if (spanX > static_cast<int64_t>(fbWidth) - left)
        spanX = static_cast<int64_t>(fbWidth) - left;
    if (spanY > static_cast<int64_t>(fbHeight) - top)
        spanY = static_cast<int64_t>(fbHeight) - top;
    if (spanX == 0 || spanY == 0)
        return std::nullopt;
    return VkRect2D{{static_cast<int32_t>(left), static_cast<int32_t>(top)},
                    {static_cast<uint32_t>(spanX), static_cast<uint32_t>(spanY)}};
}

void GuiProjection(uint32_t fbWidth, uint32_t fbHeight, float out[16])
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = 2.0f / static_cast<float>(fbWidth);
    out[5] = -2.0f / static_cast<float>(fbHeight);
    out[10] = -1.0f;
    out[12] = -1.0f;
    out[13] = 1.0f;
    out[15] = 1.0f;
}

NuklearVulkanBackend::NuklearVulkanBackend() = default;

NuklearVulkanBackend::~NuklearVulkanBackend()
{
    shutdown();
}

// A fixed sequence of steps; any failure releases everything made so far.
bool NuklearVulkanBackend::init(VkDevice vkDevice, VkPhysicalDevice vkPhysicalDevice, VkQueue vkQueue,
                                uint32_t family, VkRenderPass pass, VkFormat format, uint32_t fbWidth,
                                uint32_t fbHeight)
{
    shutdown();
    device = vkDevice;
    physicalDevice = vkPhysicalDevice;
    queue = vkQueue;
    queueFamily = family;
    renderPass = pass;
    colorFormat = format;
    width = fbWidth;
    height = fbHeight;
    const bool ok = device != VK_NULL_HANDLE && create_context_and_font() && create_buffers() &&
                    create_descriptors() && createPipeline();
    if (!ok)
        shutdown();
    return ok;
}

// Context, atlas bake, font image with its upload, view and sampler, then the atlas's texture handle.
bool NuklearVulkanBackend::create_context_and_font()
{
    state = std::make_unique<NuklearState>();
    if (!nk_init_default(&state->context, nullptr))
        return false;
    state->isContextReady = true;
    // Edit fields with the clipboard flag (the terminal's command line) copy, cut and paste through SDL.
    state->context.clip.copy = clipboardCopy;
    state->context.clip.paste = clipboardPaste;
    nk_buffer_init_default(&state->commands);
    nk_font_atlas_init_default(&state->atlas);
    nk_font_atlas_begin(&state->atlas);
    nk_font* font = nk_font_atlas_add_default(&state->atlas, 13.0f, nullptr);
    int atlasWidth = 0;
    int atlasHeight = 0;
    const void* pixels = nk_font_atlas_bake(&state->atlas, &atlasWidth, &atlasHeight, NK_FONT_ATLAS_RGBA32);
    if (pixels == nullptr || atlasWidth <= 0 || atlasHeight <= 0)
        return false;
    const uint32_t w = static_cast<uint32_t>(atlasWidth);
    const uint32_t h = static_cast<uint32_t>(atlasHeight);
    if (!create_font_image(w, h))
        return false;
    upload_font_pixels(pixels, w, h);
    if (!create_font_view_and_sampler())
        return false;
    // The font and the untextured shapes share the atlas (its white texel), so one texture serves the whole GUI.
    nk_font_atlas_end(&state->atlas, nk_handle_ptr(fontImageView.get()), &state->nullTexture);
    if (font != nullptr)
        nk_style_set_font(&state->context, &font->handle);
    return true;
}

bool NuklearVulkanBackend::create_font_image(uint32_t atlasWidth, uint32_t atlasHeight)
{
    auto info = MakeInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = FontFormat;
    info.extent = {atlasWidth, atlasHeight, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!VkCheck(vkCreateImage(device, &info, nullptr, fontImage.replace(device)), "vkCreateImage",
                 "Nuklear: failed to create font image"))
        return false;
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, fontImage.get(), &requirements);
    const uint32_t type =
        FindMemoryType(physicalDevice, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type == 0xFFFFFFFFu)
        return false;
    auto allocation = MakeInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = type;
    return VkCheck(vkAllocateMemory(device, &allocation, nullptr, fontMemory.replace(device)), "vkAllocateMemory",
                   "Nuklear: failed to allocate font memory") &&
           VkCheck(vkBindImageMemory(device, fontImage.get(), fontMemory.get(), 0), "vkBindImageMemory",
                   "Nuklear: failed to bind font memory");
}

// The staging copy and the two layout transitions in one submit. A failed upload is logged where it fails and
// does not stop the backend (the GUI then lacks its font).
void NuklearVulkanBackend::upload_font_pixels(const void* pixels, uint32_t atlasWidth, uint32_t atlasHeight)
{
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(atlasWidth) * atlasHeight * 4;
    const BufferMessages messages{"Nuklear: failed to create font staging buffer",
                                  "Nuklear: no memory type for font staging buffer",
                                  "Nuklear: failed to allocate font staging buffer"};
    std::optional<GpuBuffer> staging =
        CreateGpuBuffer(physicalDevice, device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, messages);
    if (!staging || !WriteHostBuffer(device, *staging, pixels, bytes, "Nuklear: failed to map font staging buffer"))
        return;
    auto poolInfo = MakeInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.queueFamilyIndex = queueFamily;
    UniqueCommandPool pool;
    if (!VkCheck(vkCreateCommandPool(device, &poolInfo, nullptr, pool.replace(device)), "vkCreateCommandPool"))
        return;
    const VkImage image = fontImage.get();
    const VkBuffer source = staging->buffer.get();
    (void)RunOneShotCommands(device, pool.get(), queue, "Nuklear: failed to allocate upload command buffer",
                             [&](VkCommandBuffer commands) {
                                 RecordColorImageBarrier(commands, image, VK_IMAGE_LAYOUT_UNDEFINED,
                                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                              VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
                                 VkBufferImageCopy region{};
                                 region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                                 region.imageExtent = {atlasWidth, atlasHeight, 1};
                                 vkCmdCopyBufferToImage(commands, source, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                                        1, &region);
                                 RecordColorImageBarrier(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
                             });
}

bool NuklearVulkanBackend::create_font_view_and_sampler()
{
    if (!VkCheck(CreateImageView2D(device, fontImage.get(), FontFormat, VK_IMAGE_ASPECT_COLOR_BIT, fontImageView),
                 "vkCreateImageView", "Nuklear: failed to create font view"))
        return false;
    return VkCheck(CreateLinearRepeatSampler(device, VK_SAMPLER_MIPMAP_MODE_NEAREST, fontSampler), "vkCreateSampler",
                   "Nuklear: failed to create font sampler");
}

bool NuklearVulkanBackend::make_mapped_buffer(MappedBuffer& target, VkDeviceSize size, VkBufferUsageFlags usage)
{
    const BufferMessages messages{"Nuklear: failed to create GUI buffer", "Nuklear: no memory type for GUI buffer",
                                  "Nuklear: failed to allocate GUI buffer"};
    std::optional<GpuBuffer> made =
        CreateGpuBuffer(physicalDevice, device, size, usage,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, messages);
    if (!made)
        return false;
    void* mapped = nullptr;
    if (!VkCheck(vkMapMemory(device, made->memory.get(), 0, size, 0, &mapped), "vkMapMemory") || mapped == nullptr)
        return false;
    if (target.mapped != nullptr)
        vkUnmapMemory(device, target.gpu.memory.get());
    target.gpu = std::move(*made);
    target.mapped = mapped;
    return true;
}

bool NuklearVulkanBackend::create_buffers()
{
    return make_mapped_buffer(vertexBuffer, GuiVertexBufferBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
           make_mapped_buffer(indexBuffer, GuiIndexBufferBytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT) &&
           make_mapped_buffer(uniformBuffer, 64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
}

// The old buffer is released at once: the renderer records only after the previous frame's fence was waited on,
// so the GPU no longer reads it. A buffer that cannot grow keeps its old size (logged where it failed).
bool NuklearVulkanBackend::ensure_capacity(MappedBuffer& target, VkDeviceSize bytes, VkBufferUsageFlags usage)
{
    if (bytes <= target.gpu.size)
        return true;
    VkDeviceSize grown = target.gpu.size == 0 ? 4096 : target.gpu.size;
    while (grown < bytes)
        grown *= 2;
    return make_mapped_buffer(target, grown, usage);
}

bool NuklearVulkanBackend::create_descriptors()
{
    const auto makeLayout = [&](UniqueDescriptorSetLayout& layout, VkDescriptorType type, VkShaderStageFlags stage) {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = type;
        binding.descriptorCount = 1;
        binding.stageFlags = stage;
        auto info = MakeInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        info.bindingCount = 1;
        info.pBindings = &binding;
        return VkCheck(vkCreateDescriptorSetLayout(device, &info, nullptr, layout.replace(device)),
                       "vkCreateDescriptorSetLayout", "Nuklear: failed to create descriptor set layout");
    };
    if (!makeLayout(uniformSetLayout, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT) ||
        !makeLayout(textureSetLayout, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT))
        return false;
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                           {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
    auto poolInfo = MakeInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = 2;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    if (!VkCheck(vkCreateDescriptorPool(device, &poolInfo, nullptr, descriptorPool.replace(device)),
                 "vkCreateDescriptorPool", "Nuklear: failed to create descriptor pool"))
        return false;
    const VkDescriptorSetLayout layouts[2] = {uniformSetLayout.get(), textureSetLayout.get()};
    auto allocation = MakeInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocation.descriptorPool = descriptorPool.get();
    allocation.descriptorSetCount = 2;
    allocation.pSetLayouts = layouts;
    if (!VkCheck(vkAllocateDescriptorSets(device, &allocation, descriptorSets), "vkAllocateDescriptorSets",
                 "Nuklear: failed to allocate descriptor sets"))
        return false;
    const VkDescriptorBufferInfo bufferInfo{uniformBuffer.gpu.buffer.get(), 0, 64};
    const VkDescriptorImageInfo imageInfo{fontSampler.get(), fontImageView.get(),
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet writes[2] = {MakeInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET),
                                      MakeInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET)};
    writes[0].dstSet = descriptorSets[0];
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &bufferInfo;
    writes[1].dstSet = descriptorSets[1];
    writes[1].descriptorCount = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[1].pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
    auto layoutInfo = MakeInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 2;
    layoutInfo.pSetLayouts = layouts;
    return VkCheck(vkCreatePipelineLayout(device, &layoutInfo, nullptr, pipelineLayout.replace(device)),
                   "vkCreatePipelineLayout", "Nuklear: failed to create pipeline layout");
}

bool NuklearVulkanBackend::createPipeline()
{
    const UniqueShaderModule vertexModule = makeShaderModule(
        device, NuklearGuiVertexSpirv, sizeof(NuklearGuiVertexSpirv), "Nuklear: failed to create vertex shader module");
    if (!vertexModule)
        return false;
    const UniqueShaderModule fragmentModule =
        makeShaderModule(device, NuklearGuiFragmentSpirv, sizeof(NuklearGuiFragmentSpirv),
                         "Nuklear: failed to create fragment shader module");
    if (!fragmentModule)
        return false;
    static constexpr VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 8}, {2, 0, VK_FORMAT_R8G8B8A8_UINT, 16}};
    PipelineDescription description;
    description.vertexModule = vertexModule.get();
    description.fragmentModule = fragmentModule.get();
    description.vertexStride = static_cast<uint32_t>(GuiVertexBytes);
    description.attributes = attributes;
    description.attributeCount = 3;
    description.isBlended = true;
    description.layout = pipelineLayout.get();
    description.renderPass = renderPass;
    return CreateGraphicsPipeline(device, description, pipeline, "Nuklear: failed to create pipeline");
}

void NuklearVulkanBackend::destroyPipelineAndDescriptors()
{
    if (device != VK_NULL_HANDLE)
        vkDeviceWaitIdle(device);
    pipeline.reset();
    pipelineLayout.reset();
    descriptorPool.reset();
    descriptorSets[0] = VK_NULL_HANDLE;
    descriptorSets[1] = VK_NULL_HANDLE;
    textureSetLayout.reset();
    uniformSetLayout.reset();
}

void NuklearVulkanBackend::shutdown()
{
    if (!state)
        return;
    if (device != VK_NULL_HANDLE)
        vkDeviceWaitIdle(device);
    for (MappedBuffer* buffer : {&vertexBuffer, &indexBuffer, &uniformBuffer})
    {
        if (buffer->mapped != nullptr)
            vkUnmapMemory(device, buffer->gpu.memory.get());
        buffer->mapped = nullptr;
        buffer->gpu = GpuBuffer{};
    }
    destroyPipelineAndDescriptors();
    fontSampler.reset();
    fontImageView.reset();
    fontImage.reset();
    fontMemory.reset();
    state.reset();
    device = VK_NULL_HANDLE;
    drawCalls = 0;
}

nk_context* NuklearVulkanBackend::context() const
{
    return state && state->isContextReady ? &state->context : nullptr;
}

void NuklearVulkanBackend::beginFrame(float deltaSeconds)
{
    nk_context* ctx = context();
    if (ctx == nullptr)
        return;
    ctx->delta_time_seconds = deltaSeconds;
    nk_input_begin(ctx);
}

bool NuklearVulkanBackend::feedEvent(const SDL_Event& event)
{
    return FeedSdlEventToNuklear(context(), event);
}

void NuklearVulkanBackend::endFrame()
{
    nk_context* ctx = context();
    if (ctx != nullptr)
        nk_input_end(ctx);
}

void NuklearVulkanBackend::endOpenWindow()
{
    nk_context* ctx = context();
    if (ctx != nullptr && ctx->current != nullptr)
        nk_end(ctx);
}

void NuklearVulkanBackend::discardFrame()
{
    if (!state || !state->isContextReady)
        return;
    nk_clear(&state->context);
    nk_buffer_clear(&state->commands);
}

void NuklearVulkanBackend::recordDraw(VkCommandBuffer commands, uint32_t)
{
    lastDraws.clear();
    drawCalls = 0;
    nk_context* ctx = context();
    if (ctx == nullptr)
        return;
    // Without a pipeline or a size nothing can be drawn, but the frame still ends: an uncleared frame would keep
    // growing and refuse every window begun again in the next frame.
    if (pipeline && width != 0 && height != 0)
    {
        convert_frame();
        issue_draws(commands);
    }
    nk_clear(ctx);
    nk_buffer_clear(&state->commands);
}

void NuklearVulkanBackend::replayLastFrame(VkCommandBuffer commands)
{
    if (pipeline && width != 0 && height != 0)
        issue_draws(commands);
}

// Converts the Nuklear frame into the mapped buffers and notes one scissored draw per command. Commands clipped
// away still advance the first index, so that the ones after them keep their ranges.
void NuklearVulkanBackend::convert_frame()
{
    nk_convert_config config{};
    config.vertex_layout = VertexLayout;
    config.vertex_size = GuiVertexBytes;
    config.vertex_alignment = 4;
    config.tex_null = state->nullTexture;
    config.global_alpha = 1.0f;
    config.line_AA = NK_ANTI_ALIASING_ON;
    config.shape_AA = NK_ANTI_ALIASING_ON;
    config.circle_segment_count = 22;
    config.arc_segment_count = 22;
    config.curve_segment_count = 22;
    nk_buffer vertices;
    nk_buffer indices;
    nk_buffer_init_default(&vertices);
    nk_buffer_init_default(&indices);
    nk_buffer_clear(&state->commands);
    nk_context* ctx = &state->context;
    const nk_flags converted = nk_convert(ctx, &state->commands, &vertices, &indices, &config);
    const nk_size vertexBytes = nk_buffer_total(&vertices);
    const nk_size indexBytes = nk_buffer_total(&indices);
    // Past what 16-bit indices reach the frame is converted up to the last shape that fits, and that is drawn.
    if (converted == NK_CONVERT_VERTEX_BUFFER_FULL && !hasWarnedOfTruncation)
        ORVEL_WARN("The GUI needs more than 65,536 vertices in one frame; only what fits is drawn");
    hasWarnedOfTruncation = hasWarnedOfTruncation || converted == NK_CONVERT_VERTEX_BUFFER_FULL;
    const bool isConverted = converted == NK_CONVERT_SUCCESS || converted == NK_CONVERT_VERTEX_BUFFER_FULL;
    const bool fits = isConverted && indexBytes > 0 &&
                      ensure_capacity(vertexBuffer, vertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
                      ensure_capacity(indexBuffer, indexBytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    if (fits)
    {
        std::memcpy(vertexBuffer.mapped, nk_buffer_memory_const(&vertices), vertexBytes);
        std::memcpy(indexBuffer.mapped, nk_buffer_memory_const(&indices), indexBytes);
    }
    nk_buffer_free(&vertices);
    nk_buffer_free(&indices);
    if (!fits)
        return;
    float projection[16];
    GuiProjection(width, height, projection);
    std::memcpy(uniformBuffer.mapped, projection, sizeof(projection));
    const uint64_t indexCount = indexBytes / sizeof(nk_draw_index);
    uint64_t firstIndex = 0;
    const nk_draw_command* command = nullptr;
    nk_draw_foreach(command, ctx, &state->commands)
    {
        if (command->elem_count == 0)
            continue;
        // A command that claims indices beyond those converted would read outside the buffer; stop there.
        if (firstIndex + command->elem_count > indexCount)
            break;
        const std::optional<VkRect2D> scissor = GuiScissorForClip(command->clip_rect, width, height);
        if (scissor)
            lastDraws.push_back({*scissor, command->elem_count, static_cast<uint32_t>(firstIndex)});
        firstIndex += command->elem_count;
    }
}

void NuklearVulkanBackend::issue_draws(VkCommandBuffer commands)
{
    if (lastDraws.empty())
        return;
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.get());
    // The GUI is laid out and hit-tested in framebuffer pixels, so it is drawn over the whole framebuffer
    // whatever viewport the meshes used: what is seen is what is clicked.
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout.get(), 0, 2, descriptorSets, 0,
                            nullptr);
    const VkBuffer vertexHandle = vertexBuffer.gpu.buffer.get();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vertexHandle, &offset);
    vkCmdBindIndexBuffer(commands, indexBuffer.gpu.buffer.get(), 0, VK_INDEX_TYPE_UINT16);
    for (const GuiDraw& draw : lastDraws)
    {
        vkCmdSetScissor(commands, 0, 1, &draw.scissor);
        vkCmdDrawIndexed(commands, draw.indexCount, 1, draw.firstIndex, 0, 0);
    }
    drawCalls = static_cast<uint32_t>(lastDraws.size());
}

bool NuklearVulkanBackend::resize(uint32_t newWidth, uint32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    lastDraws.clear(); // laid out for the old size
    if (device == VK_NULL_HANDLE || !pipelineLayout)
        return false;
    vkDeviceWaitIdle(device);
    pipeline.reset();
    return createPipeline();
}

} // namespace Orvel3D
