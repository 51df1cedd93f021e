
foreign class AnimationPlayOptions {
    construct new() {}
    foreign reverse
    foreign reverse=(value)
}

// Reserved for later use.
foreign class AnimationBlendOptions {
    construct new() {}
}

// An animation event with callbacks. Keep one per event name in an AnimationState's `events` Map; each frame,
// for every event of `pendingEvents` whose name the Map holds, call invoke(name, time) on the stored event:
// its callbacks (functions) run in the order added, each with the event as its argument.
foreign class AnimationEvent {
    construct new() {}
    foreign name
    foreign time
    foreign addCallback(callback)
    foreign removeCallback(callback)
    foreign invoke(name, time)
}

// One clip of a node (from Node.animations). Parameter keys are short keys (the node's prefix is put in front)
// or full paths containing ".".
foreign class AnimationState {
    construct new() {}
    foreign name
    foreign length
    foreign currentTimeSeconds
    foreign currentTimeNormalized
    foreign getFloat(key)
    foreign setFloat(key, value)
    foreign getInt(key)
    foreign setInt(key, value)
    foreign getBool(key)
    foreign setBool(key, value)
    foreign play(playOptions)
    foreign pause()
    foreign resume()
    foreign events
    foreign pendingEvents
}
