// Lantern, the sample game of Orvel3D. A level from a .blend file (camera, light, a lantern cube that floats
// and pulses with its Blender action) and a crate textured by the material of a second .blend file. Steer the
// crate with the arrow keys or a gamepad; click the lantern for a point, reach it with the crate for five. The
// panel shows the score; F12 saves a screenshot; the terminal (` key) knows the commands score, reset, shuffle
// and shot (and where, for the curious). Tuning comes from config/lantern.toml.
import "engine" for Engine, Input, Window, Gui, Logger, Graphics, Resource, Scene, Raycast, AnimationEvent

class Game {
    construct new() {
        _score = 0
        _best = 0
        _time = 0
        _frames = 0
        _message = "Click the lantern!"
    }

    // Runs twice per load, both times with the window, the renderer and the sound device up: the scene is built
    // in the first call, and only once.
    init() {
        if (_scene != null) return
        _settings = Resource.loadConfig("config/lantern.toml")
        _shader = Graphics.loadShader("lantern")
        _scene = Scene.new()
        var level = Resource.loadBlend("assets/level.blend")
        var root = level == null ? null : level.instantiate("Level", _scene)
        var crate = Resource.loadBlend("assets/crate.blend")
        _crate = crate == null ? null : crate.instantiate("Crate", _scene, "Crate.")
        if (root == null || _crate == null) {
            Logger.error("Lantern: the scene files could not be loaded; nothing to play")
            _scene = null
            return
        }
        _crate.setMesh(crateCube())
        _lantern = root.nodes["lantern"]
        _camera = _scene.findCameraByTag("camera")
        _cameraNode = _camera == null ? null : _camera.node
        // The file's camera sees 15 degrees from top to bottom (27 across its 16:9 frame); a wider view shows the
        // whole floor.
        if (_camera != null) _camera.setFovYRadians(setting("camera", "fov_degrees", 50) * Num.pi / 180)
        var light = _scene.findLightByTag("light")
        if (light != null) Logger.info("Lantern: light type %(light.type), energy %(light.energy)")
        buildFloor()
        loadSounds()
        startClip()
        _spot = -1
        placeCrate(setting("player", "start", [-3, 2.5]))
        nextSpot()
        Logger.info("Lantern ready: %(root.nodes.count) named nodes, camera %(_camera != null)")
    }

    update(dt) {
        if (_scene == null) return
        _time = _time + dt
        _frames = _frames + 1
        steer(dt)
        floatLantern(dt)
        pick()
        reach()
        dispatchClipEvents()
        if (Input.keyJustPressed("F12")) shot()
        panel()
    }

    draw() {
        if (_scene == null || _camera == null) return
        var w = Window.getWidth()
        var h = Window.getHeight()
        Graphics.setViewMatrix(_camera.getViewMatrix())
        Graphics.setProjectionMatrix(_camera.getProjectionMatrix(h > 0 ? w / h : 1))
        Graphics.setViewProjectionEnabled(true)
        Graphics.drawMesh(_ground, _shader)
        Graphics.drawMesh(_grid, _shader)
        _scene.draw()
    }

    #!command(description = "Print the score and the best score to the log")
    score() {
        Logger.info("Score %(_score), best %(_best)")
    }

    #!command(description = "Start over: score 0, the crate and the lantern back at their start")
    reset() {
        _score = 0
        _spot = -1
        placeCrate(setting("player", "start", [-3, 2.5]))
        _crate.yaw = 0
        nextSpot()
        _message = "Click the lantern!"
        play("click")
        Logger.info("Lantern: reset")
    }

    #!command(description = "Move the lantern to its next spot")
    shuffle() {
        nextSpot()
        Logger.info("Lantern: the lantern moved to %(_lanternX), %(_lanternZ)")
    }

    #!command(description = "Print where the crate and the lantern are, the frame count and the lantern's clip starts")
    where() {
        var screen = _lantern.getScreenPosition(_camera, Window.getWidth(), Window.getHeight())
        var shown = screen == null ? "off screen" : "on screen at (%(screen[0].round), %(screen[1].round))"
        Logger.info("Lantern: crate at (%(_crateX), %(_crateZ)), lantern %(shown), frame %(_frames), clip started %(_clipStarts) times")
    }

    #!command(description = "Save a screenshot under screenshots/")
    shot() {
        var queued = Engine.screenshot("screenshots/lantern.png")
        Logger.info("Lantern: screenshot %(queued ? "queued" : "refused")")
    }

    // A value of config/lantern.toml, or `fallback` when the file or the key is missing.
    setting(table, key, fallback) {
        var values = _settings[table]
        if (!(values is Map) || !values.containsKey(key)) return fallback
        return values[key]
    }

    // A dark ground square and a grid of lines on it, at the height of the level's floor (y = -1).
    buildFloor() {
        var c = [0.12, 0.13, 0.18]
        _ground = Graphics.newMesh([
            [-7, -1.01, -7] + c, [7, -1.01, 7] + c, [7, -1.01, -7] + c,
            [-7, -1.01, -7] + c, [-7, -1.01, 7] + c, [7, -1.01, 7] + c
        ], "triangles", _shader)
        var lines = []
        var g = [0.3, 0.36, 0.5]
        for (i in -6..6) {
            lines.add([i, -1, -6] + g)
            lines.add([i, -1, 6] + g)
            lines.add([-6, -1, i] + g)
            lines.add([6, -1, i] + g)
        }
        _grid = Graphics.newMesh(lines, "lines", _shader)
    }

    loadSounds() {
        _sounds = {}
        var volume = setting("sound", "volume", 0.8)
        for (name in ["pick", "bonus", "click", "thud"]) {
            var source = Resource.loadSound("sounds/%(name).wav")
            if (source != null) {
                source.setVolume(volume)
                source.setRelative(true)
            }
            _sounds[name] = source
        }
    }

    play(name) {
        var source = _sounds[name]
        if (source == null) return
        source.stop()
        source.play()
    }

    // The lantern's Blender action "CubeAction" is played as a clip; its start and end events reach the script
    // through AnimationEvent callbacks. Each start makes the lantern pulse; each end plays it again later.
    startClip() {
        _pulse = 0
        _clipStarts = 0
        _clip = _lantern == null ? null : _lantern.animations["CubeAction"]
        if (_clip == null) return
        var started = AnimationEvent.new()
        started.addCallback(Fn.new {|event|
            _pulse = 1
            _clipStarts = _clipStarts + 1
        })
        var ended = AnimationEvent.new()
        ended.addCallback(Fn.new {|event| _replayAt = _time + 3 })
        _clip.events["onStart"] = started
        _clip.events["onEnd"] = ended
        _clip.play(null)
    }

    dispatchClipEvents() {
        if (_clip == null) return
        for (event in _clip.pendingEvents) {
            var handler = _clip.events[event.name]
            if (handler != null) handler.invoke(event.name, event.time)
        }
        if (_replayAt != null && _time >= _replayAt) {
            _replayAt = null
            _clip.play(null)
        }
    }

    // The crate's look (its material and texture) comes from crate.blend, but that file's one mesh holds two
    // cubes, one above the other, and only its first material is drawn: the crate node gets a single cube of
    // the same size instead (2 units, centred on the node), with the texture once on every face.
    crateCube() {
        var corners = [[-1, -1], [1, -1], [1, 1], [-1, 1]]
        var vertices = []
        var uvs = []
        for (axis in 0..2) {
            for (side in [-1, 1]) {
                var face = corners.map {|c|
                    var p = [0, 0, 0]
                    p[axis] = side
                    p[(axis + 1) % 3] = c[0]
                    p[(axis + 2) % 3] = c[1]
                    return p
                }.toList
                for (i in [0, 1, 2, 0, 2, 3]) {
                    vertices.add(face[i] + [1, 1, 1])
                    uvs.add([(corners[i][0] + 1) / 2, (1 - corners[i][1]) / 2])
                }
            }
        }
        _crateMesh = Graphics.newMesh(vertices, "triangles")
        for (i in 0...uvs.count) {
            _crateMesh.setVertexAttribute(i, "u", uvs[i][0])
            _crateMesh.setVertexAttribute(i, "v", uvs[i][1])
        }
        return _crateMesh
    }

    placeCrate(xz) {
        _crateX = xz[0]
        _crateZ = xz[1]
        var scale = setting("player", "scale", 0.35)
        _crate.setScale(scale, scale, scale)
        _crate.setPosition(_crateX, -1 + scale, _crateZ)
    }

    // Arrow keys, the left stick or the d-pad, relative to the camera's view of the floor. (Letter keys would
    // also steer while a command is typed into the terminal.)
    steer(dt) {
        var across = 0
        var ahead = 0
        if (Input.key("Left")) across = across - 1
        if (Input.key("Right")) across = across + 1
        if (Input.key("Up")) ahead = ahead + 1
        if (Input.key("Down")) ahead = ahead - 1
        if (Input.gamepadCount() > 0) {
            var x = Input.gamepadAxis(0, 0)
            var y = Input.gamepadAxis(0, 1)
            if (x.abs > 0.2) across = across + x
            if (y.abs > 0.2) ahead = ahead - y
            if (Input.gamepadButton(0, 13)) across = across - 1
            if (Input.gamepadButton(0, 14)) across = across + 1
            if (Input.gamepadButton(0, 11)) ahead = ahead + 1
            if (Input.gamepadButton(0, 12)) ahead = ahead - 1
        }
        if ((across == 0 && ahead == 0) || _cameraNode == null) return
        var forward = flat(_cameraNode.getForward())
        var right = flat(_cameraNode.getRight())
        var step = setting("player", "speed", 4) * dt
        var dx = (right[0] * across + forward[0] * ahead) * step
        var dz = (right[1] * across + forward[1] * ahead) * step
        placeCrate([(_crateX + dx).clamp(-6, 6), (_crateZ + dz).clamp(-6, 6)])
        _crate.yaw = dx.atan(dz)
    }

    // A direction's x and z, of length 1 (or 0 when it points straight up or down).
    flat(v) {
        var length = (v[0] * v[0] + v[2] * v[2]).sqrt
        if (length < 1e-6) return [0, 0]
        return [v[0] / length, v[2] / length]
    }

    floatLantern(dt) {
        if (_lantern == null) return
        _pulse = (_pulse - dt * 2).max(0)
        var size = 0.6 + setting("lantern", "pulse", 0.25) * _pulse
        _lantern.setScale(size, size, size)
        _lantern.yaw = _time * setting("lantern", "spin", 1.2)
        _lantern.setPosition(_lanternX, 0.2 + (_time * 2).sin * setting("lantern", "bob", 0.25), _lanternZ)
    }

    nextSpot() {
        var spots = setting("lantern", "spots", [[2.5, -2]])
        _spot = (_spot + 1) % spots.count
        _lanternX = spots[_spot][0]
        _lanternZ = spots[_spot][1]
        if (_lantern != null) _lantern.setPosition(_lanternX, 0.2, _lanternZ)
    }

    addScore(points, message) {
        _score = _score + points
        if (_score > _best) _best = _score
        _message = message
    }

    // Mouse picking: a ray from the camera through the mouse, against the scene's meshes.
    pick() {
        if (!Input.mouseJustPressedLeft() || _lantern == null) return
        var hit = Raycast.fromCamera(_scene, _camera, Input.mouseX(), Input.mouseY(), Window.getWidth(),
                                     Window.getHeight())
        if (hit == null) return
        if (near(hit.getPoint(), _lantern.getWorldPosition(), 1.2)) {
            addScore(setting("score", "click", 1), "Got it! +%(setting("score", "click", 1))")
            play("pick")
            Logger.info("Lantern: picked %(hit.getNodeName()) at distance %(hit.getDistance())")
            nextSpot()
        } else if (near(hit.getPoint(), _crate.getWorldPosition(), 1.0)) {
            _message = "That is your own crate"
            play("thud")
        }
    }

    // The crate reaching the lantern on the floor scores the bonus.
    reach() {
        if (_lantern == null) return
        var dx = _crateX - _lanternX
        var dz = _crateZ - _lanternZ
        if ((dx * dx + dz * dz).sqrt > setting("player", "reach", 1.6)) return
        addScore(setting("score", "reach", 5), "Reached! +%(setting("score", "reach", 5))")
        play("bonus")
        Logger.info("Lantern: the crate reached the lantern, score %(_score)")
        nextSpot()
    }

    near(a, b, distance) {
        var dx = a[0] - b[0]
        var dy = a[1] - b[1]
        var dz = a[2] - b[2]
        return dx * dx + dy * dy + dz * dz <= distance * distance
    }

    panel() {
        if (Gui.beginWindow("Lantern", 12, 12, 250, 170)) {
            Gui.layoutRowDynamic(22, 1)
            Gui.label("Score: %(_score)    Best: %(_best)")
            Gui.label(_message)
            Gui.label("Arrows: move   F12: screenshot")
            Gui.layoutRowDynamic(28, 2)
            if (Gui.buttonLabel("Reset")) reset()
            if (Gui.buttonLabel("Screenshot")) shot()
        }
        Gui.endWindow()
    }
}
