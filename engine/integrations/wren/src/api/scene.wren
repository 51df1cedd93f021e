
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
