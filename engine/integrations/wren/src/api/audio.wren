
// Sound output. Sources are made from mounted sound files (WAV, FLAC, Ogg Vorbis, MP3); a Source plays as long
// as the script holds it. Without an audio device every call does nothing and getters give their defaults.
foreign class Audio {
    // A new, uncached Source, or null.
    foreign static newSource(path)
    foreign static play(source)
    foreign static isPlaying(source)
    // Without an argument: stops nothing (the engine keeps no list of sources).
    foreign static stop()
    foreign static stop(source)
    foreign static pause()
    foreign static getVolume()
    foreign static setVolume(vol)
    // The listener.
    foreign static getPosition()
    foreign static setPosition(x, y, z)
    foreign static getOrientation()
    foreign static setOrientation(atX, atY, atZ, upX, upY, upZ)
    foreign static getVelocity()
    foreign static setVelocity(x, y, z)
    // "inverse_clamped" (default) or "linear_clamped" ("linear" selects it too).
    foreign static getDistanceModel()
    foreign static setDistanceModel(model)
    foreign static getDopplerScale()
    foreign static setDopplerScale(scale)
    foreign static getActiveSourceCount()
}
