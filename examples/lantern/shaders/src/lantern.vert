#version 450
// Lantern's vertex stage: positions through the draw's model matrix, then the view and projection that the
// script set from the scene's camera. The world position goes on to the fragment stage for flat shading.
layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } camera;
layout(push_constant) uniform Push { mat4 model; vec4 baseColor; vec4 params; } push;
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inUv;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outUv;
layout(location = 2) out vec3 outWorld;
void main()
{
    vec4 world = push.model * vec4(inPosition, 1.0);
    gl_Position = camera.projection * camera.view * world;
    gl_PointSize = 1.0;
    outColor = inColor * push.baseColor;
    outUv = inUv;
    outWorld = world.xyz;
}
