#include "wren/api/resource.h"

#include "blend/blend_loader.h"
#include "core/fs_mount.h"
#include "log/logger.h"
#include "wren/api/mesh.h"
#include "wren/api/node_object.h"
#include "wren/api/source.h"
#include "wren/api/toml_to_wren.h"

#include "openal/openal_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace Orvel3D
{

namespace
{

// Tells the script author about a load that finds no file: a typo in a path would otherwise only show as a
// missing object later. `call` names the call ("Config.load(path)").
void warnNoFile(const std::string& call, const std::string& path)
{
    ORVEL_WARN("{}: no file '{}' in the project", call, path);
}

// ReadTomlFile, with a warning naming `call` when a non-empty `path` is not in the project.
std::optional<toml::table> readTomlFileOrWarn(const std::string& path, const std::string& call)
{
    if (!path.empty() && !FsMount::exists(path.c_str()))
    {
        warnNoFile(call, path);
        return std::nullopt;
    }
    return ReadTomlFile(path);
}

void setSlotText(WrenVM* vm, int slot, const std::string& text)
{
    wrenSetSlotBytes(vm, slot, text.data(), text.size());
}

// The path argument in slot 1: a non-empty String, else empty.
std::string readPath(WrenVM* vm)
{
    const char* path = ReadString(vm, 1);
    return path != nullptr ? std::string(path) : std::string();
}

// The one spelling of a project path, the key of the path caches: "./a.toml", "/a.toml" and "a.toml" are one
// file and give one object. A path the mount never looks up (".." in it) stays as given: it loads nothing, and
// failures are not cached.
std::string cacheKey(const std::string& path)
{
    return NormalizeProjectPath(path).value_or(path);
}

// Puts the object cached under `path` in `cache` into slot 0; false when there is none.
bool answerFromCache(WrenVM* vm, ResourceCache cache, const std::string& path)
{
    WrenHandle* cached = HostOf(vm).cachedResource(cache, path);
    if (cached == nullptr)
    {
        return false;
    }
    wrenSetSlotHandle(vm, 0, cached);
    return true;
}

void Config_load(WrenVM* vm)
{
    const std::optional<toml::table> root = readTomlFileOrWarn(readPath(vm), "Config.load(path)");
    if (!root)
    {
        wrenSetSlotNewMap(vm, 0);
        return;
    }
    WriteTomlValue(vm, *root, 0);
}

void Resource_loadConfig(WrenVM* vm)
{
    const std::string given = readPath(vm);
    if (given.empty())
    {
        wrenSetSlotNewMap(vm, 0);
        return;
    }
    const std::string path = cacheKey(given);
    if (answerFromCache(vm, ResourceCache::Config, path))
    {
        return;
    }
    WrenVm& host = HostOf(vm);
    const std::optional<toml::table> root = readTomlFileOrWarn(path, "Resource.loadConfig(path)");
    if (!root)
    {
        wrenSetSlotNewMap(vm, 0);
        return;
    }
    WriteTomlValue(vm, *root, 0);
    host.cacheResource(ResourceCache::Config, path, wrenGetSlotHandle(vm, 0));
}

// The class list of a blend: (class name, script module) for every class with a script path, the module being
// the path with "/" separators and without a final ".wren".
std::vector<std::pair<std::string, std::string>> classModules(const LoadBlendResult& blend)
{
    std::vector<std::pair<std::string, std::string>> classes;
    for (const auto& [className, scriptPath] : blend.scripts)
    {
        if (scriptPath.empty())
        {
            continue;
        }
        std::string module = scriptPath;
        std::replace(module.begin(), module.end(), '\\', '/');
        constexpr std::string_view extension = ".wren";
        if (module.size() >= extension.size() && module.ends_with(extension))
        {
            module.erase(module.size() - extension.size());
        }
        classes.emplace_back(className, std::move(module));
    }
    return classes;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
    {
        text.append(text.empty() ? "" : ", ").append(name);
    }
    return text;
}

// Fills the configs Map in `mapSlot` from the blend's configuration files; a missing, empty or malformed file
// is skipped. Uses the two slots after `mapSlot` and the ones WriteTomlValue needs past them.
void fillConfigs(WrenVM* vm, const LoadBlendResult& blend, int mapSlot)
{
    for (const auto& [className, configPath] : blend.configs)
    {
        const std::optional<toml::table> root = readTomlFileOrWarn(
            configPath, fmt::format("Resource.loadBlend(path): config_path of class '{}'", className));
        if (!root)
        {
            continue;
        }
        setSlotText(vm, mapSlot + 1, className);
        WriteTomlValue(vm, *root, mapSlot + 2);
        wrenSetMapValue(vm, mapSlot, mapSlot + 1, mapSlot + 2);
    }
}

// Gives a new BlendResult record its owners and a new configs Map (made in `mapSlot`, registered with the host).
void initBlendResult(WrenVM* vm, BlendResultRecord& record, int mapSlot)
{
    record.host = &HostOf(vm);
    record.vm = vm;
    wrenSetSlotNewMap(vm, mapSlot);
    record.configsMap = wrenGetSlotHandle(vm, mapSlot);
    record.host->handleLedger().keep(record.configsMap);
}

void Resource_loadBlend(WrenVM* vm)
{
    const std::string given = readPath(vm);
    wrenEnsureSlots(vm, 5);
    if (given.empty())
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const std::string path = cacheKey(given);
    if (answerFromCache(vm, ResourceCache::Blend, path))
    {
        return;
    }
    WrenVm& host = HostOf(vm);
    std::vector<uint8_t> bytes = FsMount::readBytesFile(path.c_str());
    if (bytes.empty() && !FsMount::exists(path.c_str()))
    {
        warnNoFile("Resource.loadBlend(path)", given);
    }
    LoadBlendResult parsed = bytes.empty() ? LoadBlendResult{} : LoadBlendFromMemory(bytes.data(), bytes.size());
    bytes = {};
    if (!parsed.ok)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    ORVEL_INFO("Blend loaded: path='{}' nodes={} classNames=[{}]", path, parsed.nodes.size(),
               joined(parsed.classNames));
    const StoredBlend& stored = host.blends.store(path, std::move(parsed));
    const LoadBlendResult& blend = stored.data;

    BlendResultRecord* record = NewForeignObject<BlendResultRecord>(vm, 0);
    if (record == nullptr)
    {
        host.blends.forget(path);
        wrenSetSlotNull(vm, 0);
        return;
    }
    record->memory = HostMemoryAccount(host.vmLifetime());
    if (!record->memory.resize(StoredBlendBytes(stored)))
    {
        host.blends.forget(path);
        RaiseOutOfMemory(vm);
        return;
    }
    record->path = path;
    record->classes = classModules(blend);
    initBlendResult(vm, *record, 2);
    fillConfigs(vm, blend, 2);
    host.cacheResource(ResourceCache::Blend, path, wrenGetSlotHandle(vm, 0));
}

void BlendResult_allocate(WrenVM* vm)
{
    BlendResultRecord* record = NewForeignRecord<BlendResultRecord>(vm, 0, 0);
    if (record == nullptr)
    {
        return;
    }
    wrenEnsureSlots(vm, 2);
    initBlendResult(vm, *record, 1);
}

// A finalizer must not touch the VM: the host releases the Map handle after the running call (or has already
// released it in its shutdown).
void BlendResult_finalize(void* data)
{
    auto* record = static_cast<BlendResultRecord*>(data);
    if (record->host != nullptr)
    {
        record->host->handleLedger().releaseKeptAfterCall(record->vm, record->configsMap);
    }
    record->~BlendResultRecord();
}

BlendResultRecord& receiver(WrenVM* vm)
{
    return ReceiverRecord<BlendResultRecord>(vm);
}

// The receiver's stored blend, or null when it has no path or the host has no entry for it.
const LoadBlendResult* receiverBlend(WrenVM* vm)
{
    const BlendResultRecord& record = receiver(vm);
    if (record.path.empty())
    {
        return nullptr;
    }
    const StoredBlend* stored = HostOf(vm).blends.find(record.path);
    return stored != nullptr ? &stored->data : nullptr;
}

// The node that the number in slot 1 names (truncated toward zero; negative numbers and non-numbers are 0), or
// null when there is no blend or the index is out of range.
const BlendNodeData* nodeAt(WrenVM* vm)
{
    const LoadBlendResult* blend = receiverBlend(vm);
    if (blend == nullptr)
    {
        return nullptr;
    }
    const double number = ReadNumber(vm, 1);
    const double index = number >= 1.0 ? std::trunc(number) : 0.0; // NaN compares false and reads as 0
    return index < static_cast<double>(blend->nodes.size()) ? &blend->nodes[static_cast<size_t>(index)] : nullptr;
}

void BlendResult_classes(WrenVM* vm)
{
    // The receiver's record stays valid while slot 0 changes: the object is alive as long as the call runs.
    const BlendResultRecord& record = receiver(vm);
    wrenEnsureSlots(vm, 3);
    wrenSetSlotNewMap(vm, 0);
    for (const auto& [className, module] : record.classes)
    {
        if (className.empty() || module.empty())
        {
            continue;
        }
        setSlotText(vm, 1, className);
        wrenSetSlotNull(vm, 2);
        wrenSetMapValue(vm, 0, 1, 2);
    }
}

void BlendResult_configs(WrenVM* vm)
{
    WrenHandle* configs = receiver(vm).configsMap;
    if (configs == nullptr)
    {
        wrenSetSlotNewMap(vm, 0);
        return;
    }
    wrenSetSlotHandle(vm, 0, configs);
}

void BlendResult_nodeCount(WrenVM* vm)
{
    const LoadBlendResult* blend = receiverBlend(vm);
    wrenSetSlotDouble(vm, 0, blend != nullptr ? static_cast<double>(blend->nodes.size()) : 0.0);
}

void BlendResult_nodeName(WrenVM* vm)
{
    const BlendNodeData* node = nodeAt(vm);
    setSlotText(vm, 0, node != nullptr ? node->name : std::string());
}

void BlendResult_nodeId(WrenVM* vm)
{
    const BlendNodeData* node = nodeAt(vm);
    setSlotText(vm, 0, node != nullptr ? node->nodeId : std::string());
}

template <typename Table> void writeKeys(WrenVM* vm, const Table* table)
{
    wrenEnsureSlots(vm, 2);
    wrenSetSlotNewList(vm, 0);
    if (table == nullptr)
    {
        return;
    }
    for (const auto& entry : *table)
    {
        setSlotText(vm, 1, entry.first);
        wrenInsertInList(vm, 0, -1, 1);
    }
}

void BlendResult_nodeCustomStringKeys(WrenVM* vm)
{
    const BlendNodeData* node = nodeAt(vm);
    writeKeys(vm, node != nullptr ? &node->customStrings : nullptr);
}

void BlendResult_nodeCustomIntKeys(WrenVM* vm)
{
    const BlendNodeData* node = nodeAt(vm);
    writeKeys(vm, node != nullptr ? &node->customInts : nullptr);
}

// The key in slot 2 as the custom-property tables hold it (with its length), or nothing when it is not a
// non-empty String.
std::optional<std::string> readKey(WrenVM* vm)
{
    if (wrenGetSlotType(vm, 2) != WREN_TYPE_STRING)
    {
        return std::nullopt;
    }
    int length = 0;
    const char* bytes = wrenGetSlotBytes(vm, 2, &length);
    if (length <= 0)
    {
        return std::nullopt;
    }
    return std::string(bytes, static_cast<size_t>(length));
}

void BlendResult_nodeCustomPropertyString(WrenVM* vm)
{
    const BlendNodeData* node = nodeAt(vm);
    const std::optional<std::string> key = readKey(vm);
    if (node != nullptr && key)
    {
        if (const auto found = node->customStrings.find(*key); found != node->customStrings.end())
        {
            setSlotText(vm, 0, found->second);
            return;
        }
    }
    setSlotText(vm, 0, std::string());
}

void BlendResult_nodeCustomPropertyInt(WrenVM* vm)
{
    const BlendNodeData* node = nodeAt(vm);
    const std::optional<std::string> key = readKey(vm);
    double value = 0.0;
    if (node != nullptr && key)
    {
        if (const auto found = node->customInts.find(*key); found != node->customInts.end())
        {
            value = static_cast<double>(found->second);
        }
    }
    wrenSetSlotDouble(vm, 0, value);
}

// The nodes of the subtree under `root` that show a mesh, in tree order.
std::vector<SceneNode*> meshNodes(SceneNode& root)
{
    std::vector<SceneNode*> found;
    std::vector<SceneNode*> pending{&root};
    while (!pending.empty())
    {
        SceneNode* node = pending.back();
        pending.pop_back();
        if (node->mesh != nullptr)
        {
            found.push_back(node);
        }
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
        {
            pending.push_back(child->get());
        }
    }
    return found;
}

// instantiate(className, scene) and instantiate(className, scene, prefix): the scene argument must be a Scene
// object (a Node, Camera or Light, whose records also hold a scene, is refused like any other value).
void BlendResult_instantiate(WrenVM* vm)
{
    const bool hasPrefixArgument = wrenGetSlotCount(vm) > 3;
    BlendResultRecord& record = receiver(vm);
    const char* className = ReadString(vm, 1);
    const SceneRecord* sceneRecord = ReadForeign<SceneRecord>(vm, 2);
    WrenVm& host = HostOf(vm);
    if (record.path.empty() || className == nullptr || className[0] == '\0' || sceneRecord == nullptr ||
        !sceneRecord->scene || host.blends.find(record.path) == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    wrenEnsureSlots(vm, 8);
    const char* prefixText = hasPrefixArgument ? ReadString(vm, 3) : nullptr;
    const std::string prefix = prefixText != nullptr ? prefixText : "";
    const std::shared_ptr<Scene> scene = sceneRecord->scene;
    BlendMeshList built;
    const BlendInstantiationServices services{host.blends, host.textureFromFile, host.textureFromMemory,
                                              host.animation};
    const BlendInstance instance = InstantiateBlendClass(services, record.path, className, prefix, *scene, built);
    if (instance.root == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    // Each new mesh moves into a Mesh object of its own that its node pins: it lives while the node shows it, so
    // instances that a game throws away free their meshes instead of piling up until the next load.
    for (SceneNode* node : meshNodes(*instance.root))
    {
        MeshRecord* mesh = NewForeignObject<MeshRecord>(vm, 6);
        if (mesh == nullptr)
        {
            SetNodeMesh(vm, *node, nullptr, 6);
            continue;
        }
        mesh->mesh = std::move(*node->mesh);
        SetNodeMesh(vm, *node, &mesh->mesh, 6);
        if (!SettleMeshMemory(vm, *mesh))
        {
            return;
        }
    }
    wrenSetSlotNewMap(vm, 5);
    for (const auto& [nodeId, node] : instance.namedNodes)
    {
        NewNodeObject(vm, 6, scene, node);
        setSlotText(vm, 7, nodeId);
        wrenSetMapValue(vm, 5, 7, 6);
    }
    NodeRecord* root = NewNodeObject(vm, 0, scene, instance.root);
    if (root == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    SetNodeObjectMap(vm, *root, 5);
}

// One Source per path in this VM; a failure (no device, a missing or broken file) caches nothing and is tried
// again on the next call.
void Resource_loadSound(WrenVM* vm)
{
    const char* argument = ReadString(vm, 1);
    if (argument == nullptr || argument[0] == '\0')
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const std::string path = cacheKey(argument);
    if (answerFromCache(vm, ResourceCache::Sound, path))
    {
        return;
    }
    WrenVm& host = HostOf(vm);
    OpenALSourceImpl* source = host.audio != nullptr ? host.audio->createSourceFromMountedPath(path.c_str()) : nullptr;
    if (source == nullptr || !NewSourceObject(vm, 0, host.audio, source))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    host.cacheResource(ResourceCache::Sound, path, wrenGetSlotHandle(vm, 0));
}

constexpr std::array s_methods{
    WrenMethodBinding{"Config", Static, "load(_)", Guarded<Config_load>},
    WrenMethodBinding{"Resource", Static, "loadConfig(_)", Guarded<Resource_loadConfig>},
    WrenMethodBinding{"Resource", Static, "loadBlend(_)", Guarded<Resource_loadBlend>},
    WrenMethodBinding{"Resource", Static, "loadSound(_)", Guarded<Resource_loadSound>},
    WrenMethodBinding{"BlendResult", Instance, "classes", Guarded<BlendResult_classes>},
    WrenMethodBinding{"BlendResult", Instance, "configs", Guarded<BlendResult_configs>},
    WrenMethodBinding{"BlendResult", Instance, "instantiate(_,_)", Guarded<BlendResult_instantiate>},
    WrenMethodBinding{"BlendResult", Instance, "instantiate(_,_,_)", Guarded<BlendResult_instantiate>},
    WrenMethodBinding{"BlendResult", Instance, "nodeCount", Guarded<BlendResult_nodeCount>},
    WrenMethodBinding{"BlendResult", Instance, "nodeName(_)", Guarded<BlendResult_nodeName>},
    WrenMethodBinding{"BlendResult", Instance, "nodeId(_)", Guarded<BlendResult_nodeId>},
    WrenMethodBinding{"BlendResult", Instance, "nodeCustomStringKeys(_)", Guarded<BlendResult_nodeCustomStringKeys>},
    WrenMethodBinding{"BlendResult", Instance, "nodeCustomIntKeys(_)", Guarded<BlendResult_nodeCustomIntKeys>},
    WrenMethodBinding{"BlendResult", Instance, "nodeCustomPropertyString(_,_)",
                      Guarded<BlendResult_nodeCustomPropertyString>},
    WrenMethodBinding{"BlendResult", Instance, "nodeCustomPropertyInt(_,_)",
                      Guarded<BlendResult_nodeCustomPropertyInt>},
};
constexpr std::array s_classes{
    WrenClassBinding{"BlendResult", Guarded<BlendResult_allocate>, BlendResult_finalize},
};

} // namespace

const WrenBindingFamily ResourceFamily{"resource", s_methods, s_classes};

} // namespace Orvel3D
