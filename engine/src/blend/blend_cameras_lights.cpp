#include "blend/blend_cameras_lights.h"

#include <algorithm>
#include <optional>

namespace Orvel3D
{

namespace
{

float readFloat(const ByteView& e, const FieldAt& f, float fallback)
{
    return f.fits(e, 4) ? e.f32(f.off) : fallback;
}

// The width and height of the picture the file renders, each times its pixel aspect: only their ratio matters
// to a camera. Read from the file's first scene; Blender's defaults (1920 x 1080, square pixels) stand in for a
// field the catalogue lacks, and (0, 0) means the file has no scene to say.
struct RenderFrame
{
    float width = 0.0f;
    float height = 0.0f;
};

RenderFrame readRenderFrame(BlendLoadContext& ctx)
{
    const int32_t scene = ctx.findStruct("Scene");
    const FieldAt r = FindField(ctx, scene, {"r"});
    if (scene < 0 || !r.present)
        return {};
    const int32_t render = ctx.findStruct("RenderData");
    const FieldAt xsch = FindField(ctx, render, {"xsch"});
    const FieldAt ysch = FindField(ctx, render, {"ysch"});
    const FieldAt xasp = FindField(ctx, render, {"xasp"});
    const FieldAt yasp = FindField(ctx, render, {"yasp"});
    const auto readInt = [](const ByteView& e, const FieldAt& f, int32_t fallback) {
        return static_cast<float>(f.fits(e, 4) ? e.i32(f.off) : fallback);
    };
    RenderFrame frame;
    ForEachElement(ctx, "SC", [&](const BlockElement& el) {
        if (ctx.blocks[el.block].sdnaIndex != static_cast<uint32_t>(scene))
            return true;
        const ByteView data = el.view.sub(r.off, el.view.size() - std::min<uint64_t>(r.off, el.view.size()));
        frame.width = readInt(data, xsch, 1920) * readFloat(data, xasp, 1.0f);
        frame.height = readInt(data, ysch, 1080) * readFloat(data, yasp, 1.0f);
        return false;
    });
    return frame;
}

} // namespace

void ReadCameras(BlendLoadContext& ctx, PhaseState& state)
{
    const int32_t s = ctx.findStruct("Camera");
    if (s < 0)
        return;
    // Only files with cameras need the scene's frame, whose struct is one of the largest to lay out.
    std::optional<RenderFrame> frame;
    const FieldAt sensorY = FindField(ctx, s, {"sensor_y"});
    const FieldAt sensorFit = FindField(ctx, s, {"sensor_fit"});
    const FieldAt clipsta = FindField(ctx, s, {"clipsta"});
    const FieldAt clipend = FindField(ctx, s, {"clipend"});
    const FieldAt lens = FindField(ctx, s, {"lens"});
    const FieldAt sensorX = FindField(ctx, s, {"sensor_x"});
    ForEachElement(ctx, "CA", [&](const BlockElement& el) {
        if (!OutputBudget::take(state.budget.records, OutputBudget::MaxRecords, 1, "cameras", ctx.diag))
            return false;
        const ByteView& e = el.view;
        BlendCameraData cam;
        cam.clipStart = readFloat(e, clipsta, 0.1f);
        cam.clipEnd = readFloat(e, clipend, 100.0f);
        cam.lens = readFloat(e, lens, 50.0f);
        cam.sensorX = readFloat(e, sensorX, 36.0f);
        cam.sensorY = readFloat(e, sensorY, 24.0f);
        const uint8_t fit = sensorFit.fits(e, 1) ? e.u8(sensorFit.off) : 0;
        cam.sensorFit = fit <= 2 ? static_cast<BlendSensorFit>(fit) : BlendSensorFit::Auto;
        if (!frame)
            frame = readRenderFrame(ctx);
        cam.frameWidth = frame->width;
        cam.frameHeight = frame->height;
        state.cameras[el.addr] = cam;
        return true;
    });
}

void ReadLights(BlendLoadContext& ctx, PhaseState& state)
{
    const int32_t s = FindStruct(ctx, {"Lamp", "Light"});
    if (s < 0)
        return;
    const FieldAt type = FindField(ctx, s, {"type"});
    const FieldAt r = FindField(ctx, s, {"r"});
    const FieldAt g = FindField(ctx, s, {"g"});
    const FieldAt bl = FindField(ctx, s, {"b"});
    // "energy" survives in current files as a deprecated field that no longer holds the light's power.
    const FieldAt energy = FindField(ctx, s, {"energy_new", "energy"});
    const FieldAt radius = FindField(ctx, s, {"radius"});
    const FieldAt spotSize = FindField(ctx, s, {"spotsize"});
    const FieldAt spotBlend = FindField(ctx, s, {"spotblend"});
    const FieldAt areaSize = FindField(ctx, s, {"area_size"});
    const FieldAt areaSizeY = FindField(ctx, s, {"area_sizey"});
    ForEachElement(ctx, "LA", [&](const BlockElement& el) {
        if (!OutputBudget::take(state.budget.records, OutputBudget::MaxRecords, 1, "lights", ctx.diag))
            return false;
        const ByteView& e = el.view;
        BlendLightData light;
        if (type.fits(e, 2))
        {
            const uint16_t v = e.u16(type.off);
            light.type = v < 5 ? static_cast<uint8_t>(v) : 255;
        }
        light.color[0] = readFloat(e, r, 1.0f);
        light.color[1] = readFloat(e, g, 1.0f);
        light.color[2] = readFloat(e, bl, 1.0f);
        light.energy = readFloat(e, energy, 1000.0f);
        light.radius = readFloat(e, radius, 0.1f);
        light.spotSize = readFloat(e, spotSize, 1.309f);
        light.spotBlend = readFloat(e, spotBlend, 0.15f);
        light.areaSize = readFloat(e, areaSize, 0.1f);
        light.areaSizeY = readFloat(e, areaSizeY, 0.1f);
        state.lights[el.addr] = light;
        return true;
    });
}

} // namespace Orvel3D
