// A small game scene as a .blend from the test writer, for the tests that instantiate a script class with
// everything a level needs: no real file in tests/fixtures carries the custom properties that name a class.
#pragma once

#include <string>

namespace BlendContentTest
{

// Object "OBCrate" of class "Crate" (node id "crate") with a 2 x 2 quad in Blender's XY plane around the origin
// whose material "Crate" takes its base colour from the image "//crate.png" (or, with `packedPng` not empty, from
// those packed bytes); its children "OBEye", a perspective camera (lens 50, sensor 36, clip 0.1 to 100) 4 units
// above it looking down (node id "eye"), and "OBLamp", a point light (node id "lamp"). The crate's active action
// "Spin" runs from frame 1 to 25 with one curve on the custom property "spin" going from 0 to 1 and a marker
// "half" at frame 13.
std::string gameSceneFile(const std::string& packedPng = "");

} // namespace BlendContentTest
