
// One playing sound, made by Audio.newSource, Resource.loadSound or clone().
foreign class Source {
    foreign play()
    foreign stop()
    foreign pause()
    foreign getVolume()
    foreign setVolume(vol)
    foreign getPitch()
    foreign setPitch(p)
    foreign isLooping()
    // Only true turns looping on.
    foreign setLooping(loop)
    foreign getPosition()
    foreign setPosition(x, y, z)
    foreign getVelocity()
    foreign setVelocity(x, y, z)
    foreign getDirection()
    foreign setDirection(x, y, z)
    foreign getCone()
    foreign setCone(innerAngle, outerAngle, outerGain)
    foreign getAttenuationDistances()
    foreign setAttenuationDistances(refDist, maxDist)
    foreign getRolloff()
    foreign setRolloff(rolloff)
    foreign isRelative()
    foreign setRelative(rel)
    // Seconds.
    foreign getDuration()
    foreign tell()
    foreign seek(offsetSeconds)
    // A second source of the same sound with default settings, or null.
    foreign clone()
}
