#version 450
// Lantern's fragment stage: vertex colour x base-colour texture (white when the mesh has none), lit by one
// fixed light from above and behind the camera. The face normal comes from the screen-space change of the
// world position, so meshes need no normals; lines and points (no area) stay unlit.
layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec3 inWorld;
layout(location = 0) out vec4 outColor;
void main()
{
    vec3 across = cross(dFdx(inWorld), dFdy(inWorld));
    float light = 1.0;
    if (dot(across, across) > 1e-14)
    {
        vec3 normal = normalize(across);
        light = 0.35 + 0.65 * abs(dot(normal, normalize(vec3(0.45, 0.8, 0.4))));
    }
    vec4 colour = inColor * texture(baseColorTexture, inUv);
    outColor = vec4(colour.rgb * light, colour.a);
}
