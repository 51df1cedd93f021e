
// A scene graph: a tree of nodes under a root made on demand, with cameras and lights. draw() queues the mesh of
// every node (depth first, parents before children) with its world matrix, during the game's draw().
foreign class Scene {
    construct new() {}
    foreign addNode(name)
    foreign addCamera()
    foreign addLight()
    // The root node, or null while the scene has none.
    foreign getRoot()
    // Puts a node taken out with Node.detach() back, as the last child of the root.
    foreign attachNode(node)
    foreign draw()
    foreign findCameraByTag(tag)
    foreign findLightByTag(tag)
}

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

// A light. Types: Point 0, Sun 1, Spot 2, Hemi 3, Area 4. Colours are linear RGB from 0 to 1.
foreign class Light {
    construct new() {}
    foreign getTag()
    foreign setTag(tag)
    foreign node
    foreign setNode(node)
    foreign type
    foreign type=(t)
    foreign r
    foreign g
    foreign b
    foreign setColor(r, g, b)
    foreign energy
    foreign energy=(e)
    foreign radius
    foreign radius=(r)
    foreign spotAngle
    foreign spotAngle=(a)
    foreign spotBlend
    foreign spotBlend=(b)
    foreign areaWidth
    foreign areaHeight
    foreign setAreaSize(w, h)
}
