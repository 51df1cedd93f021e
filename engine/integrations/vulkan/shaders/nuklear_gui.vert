#version 450
// The GUI's vertex stage: pixel positions through the projection (y flipped for Vulkan's clip space), the
// 0-255 vertex colour as floats, the texture coordinates as they are.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in uvec4 color;

layout(set = 0, binding = 0) uniform UniformBufferObject
{
    mat4 projection;
} ubo;

layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec2 fragUv;

void main()
{
    gl_Position = ubo.projection * vec4(position, 0.0, 1.0);
    gl_Position.y = -gl_Position.y;
    fragColor = vec4(color) / 255.0;
    fragUv = uv;
}
