
// One node of a scene. Rotations are pitch, yaw, roll in radians. getScreenPosition returns
// [screenX, screenY, depth], or null when the node is behind the camera. addChild moves a node that has a
// parent under this one; a node cannot go under itself or one of its descendants.
foreign class Node {
    construct new() {}
    foreign getPosition()
    foreign setPosition(x, y, z)
    foreign getRotation()
    foreign setRotation(pitch, yaw, roll)
    foreign pitch
    foreign pitch=(value)
    foreign yaw
    foreign yaw=(value)
    foreign roll
    foreign roll=(value)
    foreign getScale()
    foreign setScale(x, y, z)
    foreign getWorldPosition()
    foreign getWorldMatrix()
    foreign getForward()
    foreign getBackward()
    foreign getLeft()
    foreign getRight()
    foreign getUp()
    foreign getDown()
    foreign lookAt(x, y, z)
    foreign getScreenPosition(camera, viewportWidth, viewportHeight)
    foreign addChild(child)
    foreign getParent()
    // Takes the node with its subtree out of its scene; Scene.attachNode puts it back.
    foreign detach()
    foreign name
    foreign getName()
    foreign setName(name)
    foreign node_id
    foreign getTags()
    foreign setTags(tags)
    foreign getCollisionLayers()
    foreign setCollisionLayers(layers)
    // The mesh drawn and hit by ray casts at this node (a Mesh, or null for none). The node keeps it alive.
    foreign setMesh(mesh)
    foreign nodes
    foreign animations
}
