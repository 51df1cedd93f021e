#version 450
// The hello game's vertex stage: positions through view, projection and the draw's model matrix; the vertex
// colour passes through unchanged.
layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } camera;
layout(push_constant) uniform Push { mat4 model; vec4 baseColor; vec4 params; } push;
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inUv;
layout(location = 0) out vec4 outColor;
void main()
{
    gl_Position = camera.projection * camera.view * push.model * vec4(inPosition, 1.0);
    gl_PointSize = 1.0;
    outColor = inColor;
}
