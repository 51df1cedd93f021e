#version 450
// Mutation probe: the test shader's interface with a vertex output block, a struct and loose outputs beside it,
// and outputs the fragment stage leaves unread (loose ones at 8 and 9, a struct at 10) for its inputs to move onto,
// and the point size written through a called function next to one that does nothing, so that mutants reach
// blocks meeting loose variables and calls that leave the point size in a function nothing calls.
layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } camera;
layout(push_constant) uniform Push { mat4 model; vec4 baseColor; vec4 params; } push;
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inUv;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outUv;
layout(location = 2) out Extra { vec4 value; float weight; } extraOut;
struct Pair { vec4 first; vec4 second; };
layout(location = 4) out Pair outPair;
layout(location = 6) out vec4 outLoose;
layout(location = 8) out vec4 outLooseFirst;
layout(location = 9) out vec4 outLooseSecond;
layout(location = 10) out Pair outSpare;
void nothing() {}
void setPointSize() { gl_PointSize = 1.0; }
void main()
{
    gl_Position = camera.projection * camera.view * push.model * vec4(inPosition, 1.0);
    nothing();
    setPointSize();
    outColor = inColor * push.baseColor;
    outUv = inUv;
    extraOut.value = vec4(0.0);
    extraOut.weight = 0.0;
    outPair.first = vec4(0.0);
    outPair.second = vec4(0.0);
    outLoose = vec4(0.0);
    outLooseFirst = vec4(0.0);
    outLooseSecond = vec4(0.0);
    outSpare.first = vec4(0.0);
    outSpare.second = vec4(0.0);
}
