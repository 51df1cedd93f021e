#version 450
// The GUI's fragment stage: vertex colour times the font atlas (whose white texel serves untextured shapes).
layout(set = 1, binding = 0) uniform sampler2D currentTexture;

layout(location = 0) in vec4 fragColor;
layout(location = 1) in vec2 fragUv;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = fragColor * texture(currentTexture, fragUv);
}
