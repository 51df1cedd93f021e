/*
 * Reads game.toml into GameConfigToml on top of an optional engine record. The window block is
 * copied from the engine first. The parsed document's Game keys then replace the defaults, and the
 * Window and Physics tables are read only once a Game table has been found. Two helpers turn the
 * Physics table's lists and pairs into plain vectors, skipping elements of the wrong kind.
 */
#include "core/game_config.h"

#include "core/toml_document.h"
#include "core/toml_lookup.h"

namespace Orvel3D
{
namespace
{

// A missing or non-array key leaves the list as it was; elements that are not strings are skipped,
// so ["a", 3, "b"] gives "a" and "b".
void readStringList(const toml::table& table, std::string_view key, std::vector<std::string>& list)
{
    const toml::array* array = table.get_as<toml::array>(key);
    if (!array)
        return;
    for (const toml::node& element : *array)
    {
        if (const auto* text = element.as_string())
            list.push_back(text->get());
    }
}

// Integers keep their low 32 bits; any other kind of member counts as 0.
std::int32_t pairMember(const toml::node& node)
{
    const auto* number = node.as_integer();
    // Example: 4294967297 keeps its low 32 bits and becomes 1, and 4294967295 becomes -1.
    return number ? static_cast<std::int32_t>(static_cast<std::uint32_t>(number->get())) : 0;
}

PhysicsLayersConfig readPhysics(const toml::table& physics)
{
    PhysicsLayersConfig config;
    readStringList(physics, "tag_layers", config.tagLayers);
    readStringList(physics, "collision_layers", config.collisionLayers);
    if (const toml::array* matrix = physics.get_as<toml::array>("collision_matrix"))
    {
        for (const toml::node& element : *matrix)
        {
            const toml::array* pair = element.as_array();
            // Elements that are not arrays or have fewer than two members are dropped; members
            // past the second are ignored, so [[1, 2, 3]] gives the pair (1, 2).
            if (pair && pair->size() >= 2)
                config.collisionMatrix.emplace_back(pairMember(*pair->get(0)), pairMember(*pair->get(1)));
        }
    }
    return config;
}

} // namespace

GameConfigToml ParseGameToml(const std::string& text, const EngineConfigToml* engine, std::string* parseError,
                             std::vector<std::string>* warnings)
{
    using namespace TomlLookup;
    GameConfigToml config;
    // Only the window block is copied; the engine's name, version and flags never carry over,
    // except terminal below.
    if (engine)
        static_cast<WindowSettings&>(config) = static_cast<const WindowSettings&>(*engine);
    const std::optional<toml::table> parsed = ParseTomlDocument(text, parseError);
    if (!parsed)
        return config;
    const toml::table& root = *parsed;
    const toml::table* game = root.get_as<toml::table>("Game");
    if (!game)
        return config;
    readCappedString(*game, "name", config.name, MaxConfigNameBytes, "game.toml: Game.name", warnings);
    readCappedString(*game, "version", config.version, MaxConfigVersionBytes, "game.toml: Game.version", warnings);
    readCappedString(*game, "description", config.description, MaxConfigDescriptionBytes,
                     "game.toml: Game.description", warnings);
    // contains is checked first, so that only a Game table without the key takes the engine's
    // terminal; a key that is present decides on its own.
    if (game->contains("terminal"))
        readBool(*game, "terminal", config.terminal);
    else if (engine)
        config.terminal = engine->terminal;
    if (const toml::table* window = root.get_as<toml::table>("Window"))
        readWindowBlock(*window, config);
    if (const toml::table* physics = root.get_as<toml::table>("Physics"))
        config.physics = readPhysics(*physics);
    return config;
}

bool HasCreatableWindowSize(const WindowSettings& settings)
{
    // Example: 800 x 0 and 16385 x 600 both fail, while 1 x 16384 passes.
    return settings.width >= 1 && settings.height >= 1 && settings.width <= MaxWindowSide &&
           settings.height <= MaxWindowSide;
}

void ReplaceWindowSize(WindowSettings& settings, const WindowSettings& fallback)
{
    // A default-constructed block supplies 800 x 800 when the fallback is itself out of range.
    const WindowSettings defaults;
    const WindowSettings& source = HasCreatableWindowSize(fallback) ? fallback : defaults;
    settings.width = source.width;
    settings.height = source.height;
}

} // namespace Orvel3D
