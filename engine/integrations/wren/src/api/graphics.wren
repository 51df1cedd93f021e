
// Drawing. Draws queued during Game.draw() are drawn that frame, in call order. Matrices are Lists of 16 numbers,
// column-major (translation in elements 12, 13, 14).
foreign class Graphics {
    // Finds the compiled form of a shader ("basic", "shaders/src/basic.slang", ...) and registers it; the first
    // shader loaded becomes the active one. Returns a Shader, or null when no compiled file was found.
    foreign static loadShader(path)
    // A shader name, a Shader, or null (no active shader).
    foreign static useShader(shader)
    foreign static newMesh(vertices, drawMode)
    foreign static newMesh(vertices, drawMode, shader)
    foreign static drawMesh(mesh)
    foreign static drawMesh(mesh, shader)
    foreign static drawMesh(mesh, shader, modelMatrix)
    foreign static setViewMatrix(matrix)
    foreign static setProjectionMatrix(matrix)
    // With false (the default) meshes are drawn in clip space with their model matrix only.
    foreign static setViewProjectionEnabled(enabled)
}
