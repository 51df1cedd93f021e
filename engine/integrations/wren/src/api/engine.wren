
// The engine's name and version.
foreign class Engine {
    foreign static Name()
    foreign static Version()
    foreign static VersionYear()
    foreign static VersionMonth()
    foreign static VersionPatch()
    // Saves the next drawn frame as a PNG under the project folder (beside the package for a packaged game),
    // making missing folders; the file is named after the path's last part with the time (and a number when
    // that name is taken) and always ends in ".png". Only relative paths without "..", through no symbolic
    // link, and one request per frame are accepted. Returns true when the request was queued.
    foreign static screenshot(path)
}
