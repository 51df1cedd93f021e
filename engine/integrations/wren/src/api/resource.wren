
// Loads project files once: the same path returns the same object.
foreign class Resource {
    // A cached Source for a mounted sound file, or null.
    foreign static loadSound(path)
}
