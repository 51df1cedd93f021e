#version 450
// Test shader: colour x the base-colour texture (the white default when a draw has none).
layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inUv;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = inColor * texture(baseColorTexture, inUv);
}
