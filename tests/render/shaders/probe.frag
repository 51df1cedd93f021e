#version 450
// Mutation probe: samples and gathers at constant offsets in a called function, and the varyings of probe.vert
// read in their own shapes; the render tests add a group operation to grouped(), which the fragment stage calls.
layout(set = 1, binding = 1) uniform sampler2D baseColor;
layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inUv;
layout(location = 2) in Extra { vec4 value; float weight; } extraIn;
struct Pair { vec4 first; vec4 second; };
layout(location = 4) in Pair inPair;
layout(location = 6) in vec4 inLoose;
layout(location = 0) out vec4 outColor;
void grouped() {}
vec4 sampled()
{
    return textureOffset(baseColor, inUv, ivec2(6, 7)) * textureGatherOffset(baseColor, inUv, ivec2(-8, 5));
}
void main()
{
    grouped();
    outColor = inColor * sampled() + (extraIn.value * extraIn.weight + inPair.first + inPair.second + inLoose) * 0.0;
}
