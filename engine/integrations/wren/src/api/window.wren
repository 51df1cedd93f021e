
// The window and its design (logical) size. Scale modes: "stretch" (full window), "letterbox" (fit, keep
// aspect, may show bars), "integer" (like letterbox with an integer scale). A design size of 0 x 0 or the mode
// "stretch" uses the full framebuffer. Changes apply at the start of the next frame.
foreign class Window {
    foreign static getWidth()
    foreign static getHeight()
    foreign static getTitle()
    foreign static getFullscreen()
    foreign static setFullscreen(fullscreen)
    // A width or height below 1 is ignored.
    foreign static setSize(width, height)
    foreign static getDesignWidth()
    foreign static getDesignHeight()
    foreign static getScaleMode()
    foreign static setDesignSize(width, height, scaleMode)
    // Keeps the current design size.
    foreign static setScaleMode(mode)
}
