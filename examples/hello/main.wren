import "engine" for Logger

class Game {
    construct new() {}

    init() {
        Logger.info("Hello from main.wren")
    }

    update(dt) {}

    draw() {}
}
