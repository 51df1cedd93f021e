
// This frame's input. Mouse positions are window pixels; keys are SDL key names ("A", "Space", "Left Shift").
// "Just pressed" means held now and not at the end of the previous frame.
foreign class Input {
    foreign static mouseX()
    foreign static mouseY()
    foreign static mouseLeft()
    foreign static mouseRight()
    foreign static mouseMiddle()
    foreign static mouseJustPressedLeft()
    foreign static mouseJustPressedRight()
    foreign static mouseWheelX()
    foreign static mouseWheelY()
    foreign static key(name)
    foreign static keyJustPressed(name)
    foreign static modShift()
    foreign static modCtrl()
    foreign static modAlt()
    // One more than the highest gamepad slot in use (not the number of connected pads).
    foreign static gamepadCount()
    // Buttons 0 to 25 and axes 0 to 5 by SDL gamepad number; axes run from -1 to 1.
    foreign static gamepadButton(player, button)
    foreign static gamepadAxis(player, axis)
}
