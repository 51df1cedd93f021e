
// A compiled shader that Graphics.loadShader found; pass it to Graphics.useShader, Graphics.newMesh or
// Graphics.drawMesh. Shaders are made only by Graphics.loadShader.
foreign class Shader {
    // The name the shader is registered under ("basic" for "shaders/src/basic.slang").
    foreign name
}
