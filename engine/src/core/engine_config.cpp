/*
 * Reads engine.toml text into an EngineConfigToml, keeping the defaults for any field whose key is
 * absent.
 */
#include "core/engine_config.h"

#include "core/toml_document.h"
#include "core/toml_lookup.h"

namespace Orvel3D
{

EngineConfigToml ParseEngineToml(const std::string& text, std::string* parseError, std::vector<std::string>* warnings)
{
    using namespace TomlLookup;
    EngineConfigToml config;
    const std::optional<toml::table> parsed = ParseTomlDocument(text, parseError);
    // When the text does not parse, the defaults come back untouched.
    if (!parsed)
        return config;
    const toml::table& root = *parsed;
    const toml::table* engine = root.get_as<toml::table>("engine");
    if (!engine)
        return config;
    readCappedString(*engine, "name", config.name, MaxConfigNameBytes, "engine.toml: engine.name", warnings);
    readCappedString(*engine, "version", config.version, MaxConfigVersionBytes, "engine.toml: engine.version",
                     warnings);
    readBool(*engine, "hot_reload", config.hotReload);
    readBool(*engine, "file_drop", config.fileDrop);
    readBool(*engine, "terminal", config.terminal);
    readString(*engine, "startup", config.startup);
    // The Window table is read only when an engine table exists, since a missing engine table
    // returns before this point.
    if (const toml::table* window = root.get_as<toml::table>("Window"))
        readWindowBlock(*window, config);
    return config;
}

} // namespace Orvel3D
