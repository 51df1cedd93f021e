
// Reads a TOML file of the project: load(path) returns the root table as a new Map every time (tables as Maps,
// arrays as Lists, other values as they are, dates and times as Strings). A missing, empty or malformed file
// gives an empty Map.
foreign class Config {
    foreign static load(path)
}

// Loads files of the project once: the same path returns the same object (a cached Map is shared, so a change
// made through one result is seen through the others). loadConfig gives an empty Map, loadBlend null, when the
// file cannot be loaded; a failed load is tried again on the next call.
foreign class Resource {
    foreign static loadConfig(path)
    // A BlendResult for a .blend file of the project.
    foreign static loadBlend(path)
    // A Source for a sound file of the project (WAV, MP3, Ogg Vorbis, FLAC), or null without an audio device.
    foreign static loadSound(path)
}

// A loaded .blend file. It offers its script classes and their configurations but no node objects; instantiate
// builds the nodes below the first node of a class in a Scene, returns the instance's root Node (whose `nodes`
// Map holds its nodes by node id) and registers the file's actions for playback.
foreign class BlendResult {
    construct new() {}
    // A Map with the file's class names as keys.
    foreign classes
    // class name -> the configuration Map of that class.
    foreign configs
    foreign instantiate(className, scene)
    // `prefix` goes before the names of the animation parameters that this instance's actions write.
    foreign instantiate(className, scene, prefix)
    foreign nodeCount
    foreign nodeName(index)
    foreign nodeId(index)
    foreign nodeCustomStringKeys(index)
    foreign nodeCustomIntKeys(index)
    foreign nodeCustomPropertyString(index, key)
    foreign nodeCustomPropertyInt(index, key)
}
