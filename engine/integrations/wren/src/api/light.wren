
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
