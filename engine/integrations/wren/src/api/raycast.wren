
// Ray casts against the triangles of a scene's meshes. Each returns a RaycastHit (the nearest) or null; the
// ...All forms return a List of hits, nearest first. The axis casts start at the node and run along its own axis
// for `length`.
class Raycast {
    foreign static fromPoint(scene, ox, oy, oz, dx, dy, dz)
    foreign static fromPointMaxDist(scene, ox, oy, oz, dx, dy, dz, maxDist)
    foreign static fromPointAll(scene, ox, oy, oz, dx, dy, dz)
    foreign static fromPointAllMaxDist(scene, ox, oy, oz, dx, dy, dz, maxDist)
    foreign static fromCamera(scene, camera, screenX, screenY, viewportWidth, viewportHeight)
    foreign static forward(scene, node, length)
    foreign static backward(scene, node, length)
    foreign static left(scene, node, length)
    foreign static right(scene, node, length)
    foreign static up(scene, node, length)
    foreign static down(scene, node, length)
}

foreign class RaycastHit {
    construct new() {}
    foreign getNodeId()
    foreign getNodeName()
    foreign getPoint()
    foreign getNormal()
    foreign getDistance()
}
