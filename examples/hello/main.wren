// The sample game: a yellow square in the middle of the window and a magenta triangle circling to its left,
// both drawn with the project's own shader (shaders/src/hello.vert and hello.frag, compiled to
// shaders/bin/hello.spv). Positions are in clip space: view and projection stay the identity.
import "engine" for Graphics, Mesh, Shader

class Game {
    construct new() {}

    init() {
        _shader = Graphics.loadShader("hello")
        _square = Graphics.newMesh([
            [-0.4, -0.4, 0, 1, 1, 0], [0.4, -0.4, 0, 1, 1, 0], [0.4, 0.4, 0, 1, 1, 0],
            [-0.4, -0.4, 0, 1, 1, 0], [0.4, 0.4, 0, 1, 1, 0], [-0.4, 0.4, 0, 1, 1, 0]
        ], "triangles", _shader)
        _triangle = Graphics.newMesh([
            [0, -0.12, 0, 1, 0, 1], [0.1, 0.06, 0, 1, 0, 1], [-0.1, 0.06, 0, 1, 0, 1]
        ], "triangles", _shader)
        _angle = 0
        System.print("Hello from main.wren: %(_square.getVertexCount()) vertices in the square")
    }

    update(dt) {
        _angle = _angle + dt
    }

    draw() {
        Graphics.drawMesh(_square)
        // A turn about the triangle's own centre, then a move to the left of the square.
        var c = _angle.cos
        var s = _angle.sin
        Graphics.drawMesh(_triangle, _shader, [c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, -0.7, 0, 0, 1])
    }
}
