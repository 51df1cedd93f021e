#version 450
// The hello game's fragment stage: the vertex colour as it is.
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = inColor;
}
