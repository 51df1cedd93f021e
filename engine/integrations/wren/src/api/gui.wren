
// Immediate-mode GUI, called from update(dt) or draw(). One window at a time: beginWindow returns false while a
// window is open; widgets and endWindow do nothing outside a window. A window left open is closed by the engine.
foreign class Gui {
    foreign static beginWindow(title, x, y, w, h)
    foreign static endWindow()
    foreign static layoutRowDynamic(height, cols)
    foreign static label(text)
    // True in the frame the button is clicked.
    foreign static buttonLabel(text)
    // Draws a one-line field over currentText (at most maxLen bytes, 1 to 4096) and returns the edited text;
    // pass it back next frame.
    foreign static editString(currentText, maxLen)
    // Whether Enter was pressed in the last field drawn this frame.
    foreign static lastEditCommitted()
}
