// The sample game: a yellow square in the middle of the window and a magenta triangle circling to its left,
// both drawn with the project's own shader (shaders/src/hello.vert and hello.frag, compiled to
// shaders/bin/hello.spv). Positions are in clip space: view and projection stay the identity. Clip space runs
// from -1 to 1 across the picture both ways, whatever its shape, and its y grows downward: in this 960 x 540
// design a length along x covers 960 / 540 times the pixels of the same length along y, so x lengths are
// multiplied by 540 / 960 for shapes that keep their proportions.
import "engine" for Graphics, Mesh, Shader

class Game {
    construct new() {}

    init() {
        _aspect = 540 / 960
        _shader = Graphics.loadShader("hello")
        // 0.4 high and 0.4 * 540 / 960 = 0.225 wide: 216 x 216 pixels.
        var x = 0.4 * _aspect
        _square = Graphics.newMesh([
            [-x, -0.4, 0, 1, 1, 0], [x, -0.4, 0, 1, 1, 0], [x, 0.4, 0, 1, 1, 0],
            [-x, -0.4, 0, 1, 1, 0], [x, 0.4, 0, 1, 1, 0], [-x, 0.4, 0, 1, 1, 0]
        ], "triangles", _shader)
        // Pointing up: its tip has the smallest y.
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
        // A turn about the triangle's own centre, x lengths narrowed as for the square, then a move to the left
        // of the square (column-major: the first four numbers are the first column).
        var c = _angle.cos
        var s = _angle.sin
        var a = _aspect
        Graphics.drawMesh(_triangle, _shader, [a * c, s, 0, 0, -a * s, c, 0, 0, 0, 0, 1, 0, -0.7, 0, 0, 1])
    }
}
