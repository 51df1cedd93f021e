#include "core/engine_config.h"

#include "core/toml_lookup.h"

namespace Orvel3D
{

EngineConfigToml ParseEngineToml(const std::string& text, std::string* parseError)
{
    using namespace TomlLookup;
    EngineConfigToml config;
    toml::parse_result parsed = parseDocument(text, parseError);
    if (!parsed)
        return config;
    const toml::table& root = parsed.table();
    const toml::table* engine = root.get_as<toml::table>("engine");
    if (!engine)
        return config;
    readString(*engine, "name", config.name);
    readString(*engine, "version", config.version);
    readBool(*engine, "hot_reload", config.hotReload);
    readBool(*engine, "file_drop", config.fileDrop);
    readBool(*engine, "terminal", config.terminal);
    readString(*engine, "startup", config.startup);
    if (const toml::table* window = root.get_as<toml::table>("Window"))
        readWindowBlock(*window, config);
    return config;
}

} // namespace Orvel3D
