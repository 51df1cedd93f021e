
// The engine's name and version.
foreign class Engine {
    foreign static Name()
    foreign static Version()
    foreign static VersionYear()
    foreign static VersionMonth()
    foreign static VersionPatch()
    // Saves the next drawn frame as a PNG under the project folder (beside the package for a packaged game),
    // the time inserted into the file name. Only relative paths without ".." are accepted. Returns true when
    // the request was queued.
    foreign static screenshot(path)
}
