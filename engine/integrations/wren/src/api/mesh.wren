
// Geometry drawn by Graphics.drawMesh or draw(). Vertices are Lists of numbers: [x, y, r, g, b] (z = 0),
// [x, y, z, r, g, b] or [x, y, z, r, g, b, a]; alpha is 1 when not given. Draw modes: "triangles",
// "trianglestrip", "trianglefan", "lines", "linestrip", "lineloop", "points".
foreign class Mesh {
    construct new(vertices, drawMode) {}
    foreign setVertices(vertices)
    // Replaces `count` vertices from index `start` on, growing the mesh when it is shorter.
    foreign setVertices(vertices, start, count)
    foreign getVertexCount()
    // Queues this mesh with its own shader for the current frame ("Out of memory." past the frame's draw limit).
    foreign draw()
    foreign getDrawMode()
    foreign setDrawMode(mode)
    // [start, count], or null when no range is set.
    foreign getDrawRange()
    foreign setDrawRange(start, count)
    foreign clearDrawRange()
    // The index list, or null when the mesh draws its vertices in list order.
    foreign getVertexMap()
    // At most 262,144 indices; a longer List is "Out of memory." and leaves the index list as it was.
    foreign setVertexMap(indices)
    // [x, y, z, r, g, b, a], or null for an index outside the mesh.
    foreign getVertex(index)
    foreign setVertex(index, vertex)
    // Attributes: "px", "py", "pz", "r", "g", "b", "a", "u", "v".
    foreign getVertexAttribute(index, attribute)
    foreign setVertexAttribute(index, attribute, value)
    // Marks the mesh changed, so the renderer uploads it again.
    foreign flush()
}
