// Project path resolution: absolute forms, joining, game.toml cutting and package endings.
#include "core/app_package.h"

#include <gtest/gtest.h>

using namespace Orvel3D;

// Each row runs ResolveAppPackage on a base and a path and checks both the resolved path and the
// package flag, so one failing row names itself through the trace instead of stopping the rest.
TEST(ResolveAppPackage, TableOfPaths)
{
    struct Case
    {
        const char* base;
        const char* path;
        const char* resolved;
        bool isPackage;
    };
    // Rows expect a join to add a separator only when the base lacks one, and a drive path to need
    // a letter, a colon and a separator ("C:games" and "1:/x" are joined). A name ending in
    // game.toml is cut to its folder: "/apps" + "sub/mygame.toml" gives "/apps/sub". A bare
    // "game.toml" or "/game.toml" stays whole. An .orv or .zip ending in any case marks a package,
    // also after the cut ("pack.orv").
    const Case cases[] = {
        {"/apps/base/", "games/demo", "/apps/base/games/demo", false},
        {"/apps/base", "games/demo", "/apps/base/games/demo", false},
        {"C:\\apps\\", "demo", "C:\\apps\\demo", false},
        {"", "games/demo", "games/demo", false},
        {"/apps/base", "", "/apps/base", false},
        {"", "", "", false},
        {"/apps", "/x/demo/GAME.TOML", "/x/demo", false},
        {"", "game.toml", "game.toml", false},
        {"/apps", "/game.toml", "/game.toml", false},
        {"/apps", "sub/mygame.toml", "/apps/sub", false},
        {"/apps", "C:\\games\\demo.ORV", "C:\\games\\demo.ORV", true},
        {"/apps", "c:/games/demo", "c:/games/demo", false},
        {"/apps", "C:games", "/apps/C:games", false},
        {"/apps", "\\\\server\\share\\demo.zip", "\\\\server\\share\\demo.zip", true},
        {"/apps", "demo.zip.bak", "/apps/demo.zip.bak", false},
        {"/apps", "demo.Zip", "/apps/demo.Zip", true},
        {"", ".zip", ".zip", true},
        {"", "zip", "zip", false},
        {"/apps", "pack.orv/game.toml", "/apps/pack.orv", true},
        {"/apps", "1:/x", "/apps/1:/x", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        const AppPackage package = ResolveAppPackage(c.base, c.path);
        EXPECT_EQ(package.path, c.resolved);
        EXPECT_EQ(package.isPackage, c.isPackage);
    }
}

// Bytes above 0x7F next to the endings must leave the case-insensitive comparisons working: the
// game.toml ending is still found behind them, and ".ZIP" followed by such a byte is no package
// ending.
TEST(ResolveAppPackage, NonAsciiBytesAreComparedSafely)
{
    const std::string name = "/games/\xff\xfe\xe9game.toml";
    EXPECT_EQ(ResolveAppPackage("", name).path, "/games");
    EXPECT_FALSE(ResolveAppPackage("", "/games/\xc3\x84.ZIP\xff").isPackage);
}
