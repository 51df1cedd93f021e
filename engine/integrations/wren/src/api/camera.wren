
// A perspective camera that takes its transform from a node. worldToScreen returns [screenX, screenY, depth],
// or null when the point is behind the camera; screenToWorld returns [x, y, z].
foreign class Camera {
    construct new() {}
    foreign getTag()
    foreign setTag(tag)
    foreign getViewMatrix()
    foreign getProjectionMatrix(aspect)
    foreign node
    foreign setNode(node)
    foreign getFovYRadians()
    foreign setFovYRadians(r)
    foreign getNearPlane()
    foreign setNearPlane(n)
    foreign getFarPlane()
    foreign setFarPlane(f)
    foreign worldToScreen(worldX, worldY, worldZ, viewportWidth, viewportHeight)
    foreign screenToWorld(screenX, screenY, depth, viewportWidth, viewportHeight)
}
