#version 450
// Test shader: as mesh.vert, but without writing gl_PointSize, so it cannot draw points.
layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } camera;
layout(push_constant) uniform Push { mat4 model; vec4 baseColor; vec4 params; } push;
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inUv;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outUv;
void main()
{
    gl_Position = camera.projection * camera.view * push.model * vec4(inPosition, 1.0);
    outColor = inColor * push.baseColor;
    outUv = inUv;
}
