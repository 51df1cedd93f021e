/*
 * Keeps the parsed blends by path and the renderer textures their images became. `store` works out
 * each image's source once (packed bytes keyed by size and hash, a resolved mounted file, a
 * refused path, or nothing) and picks up handles already known for those keys. `ensureTextures`,
 * called later for the same path, fills in the missing handles through the loaders and records
 * each new one in `textureBySource`, so every blend shares it. `StoredBlendBytes` estimates an
 * entry's heap cost from sizes and capacities.
 */
#include "instantiate/blend_library.h"

#include "log/logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace Orvel3D
{

namespace
{

// FNV-1a over the packed bytes: with the size it tells packed images apart without keeping their bytes twice.
uint64_t hashBytes(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes)
    {
        // XOR first, then multiply, as FNV-1a does; the product wraps modulo 2^64 because the type
        // is unsigned.
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

// The folder of the blend: the part before the last separator, empty without one.
std::string folderOf(const std::string& blendPath)
{
    // Both separators count, so "lv/a.blend" gives "lv", "lv\\a.blend" gives "lv" and "a.blend"
    // gives "".
    const size_t slash = blendPath.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : blendPath.substr(0, slash);
}

bool isAbsolute(std::string_view path)
{
    // A leading slash or backslash, or a colon at index 1 as in "C:tex.png", makes the path
    // absolute.
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

BlendTextureSource sourceOf(const std::string& blendPath, const BlendTextureData& texture)
{
    BlendTextureSource source;
    // A packed flag with no bytes falls through to the path.
    if (texture.packed && !texture.packedBytes.empty())
    {
        source.kind = BlendTextureSource::Kind::Packed;
        // For 1024 bytes this gives "packed:1024:" followed by the hash as 16 zero-padded hex
        // digits. Equal bytes in two blends give one key and so one texture.
        source.key = fmt::format("packed:{}:{:016x}", texture.packedBytes.size(), hashBytes(texture.packedBytes));
        return source;
    }
    if (texture.path.empty())
    {
        // No bytes and no path gives Kind None with an empty key, which ensureTextures skips.
        return source;
    }
    std::string resolved = ResolveBlendImagePath(blendPath, texture.path);
    if (resolved.empty())
    {
        // An empty resolution means the path is absolute or climbs above the root. The path is
        // kept as written only for the log line, and the key stays empty.
        source.kind = BlendTextureSource::Kind::Refused;
        source.filePath = texture.path;
        return source;
    }
    source.kind = BlendTextureSource::Kind::File;
    source.key = "file:" + resolved;
    source.filePath = std::move(resolved);
    return source;
}

// The heap bytes of a string (none while it fits its small buffer, whose bytes the owner's size counts).
size_t bytesOf(const std::string& text)
{
    // A default string's capacity is its small-buffer size. Any larger capacity is on the heap,
    // with one more byte for the terminator.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

template <typename T> size_t vectorBytes(const std::vector<T>& items)
{
    // Capacity rather than size, so reserved slack counts too. Heap held inside the elements is
    // added by the callers.
    return items.capacity() * sizeof(T);
}

// A hash table's nodes and bucket array, with `entryBytes` telling the heap bytes an entry holds beyond itself.
template <typename Table, typename EntryBytes> size_t tableBytes(const Table& table, EntryBytes entryBytes)
{
    // Assumed cost per node: two pointers besides the entry itself, plus one pointer per bucket.
    constexpr size_t nodeOverhead = 2 * sizeof(void*);
    size_t bytes = table.bucket_count() * sizeof(void*);
    for (const auto& entry : table)
    {
        bytes += sizeof(entry) + nodeOverhead + entryBytes(entry);
    }
    return bytes;
}

size_t stringPairBytes(const std::pair<const std::string, std::string>& entry)
{
    return bytesOf(entry.first) + bytesOf(entry.second);
}

size_t nodeBytes(const BlendNodeData& node)
{
    size_t bytes = bytesOf(node.name) + bytesOf(node.nodeId) + bytesOf(node.className) + bytesOf(node.shaderName) +
                   vectorBytes(node.actionNames) + vectorBytes(node.actionSlots);
    for (const std::string& name : node.actionNames)
    {
        bytes += bytesOf(name);
    }
    bytes += tableBytes(node.customStrings, stringPairBytes);
    bytes += tableBytes(node.customInts, [](const auto& entry) { return bytesOf(entry.first); });
    return bytes;
}

size_t actionBytes(const std::pair<const std::string, BlendActionData>& entry)
{
    const BlendActionData& action = entry.second;
    size_t bytes =
        bytesOf(entry.first) + bytesOf(action.name) + vectorBytes(action.fcurves) + vectorBytes(action.markers);
    for (const BlendFCurveData& curve : action.fcurves)
    {
        bytes += bytesOf(curve.rnaPath) + vectorBytes(curve.keys);
    }
    for (const BlendMarkerData& marker : action.markers)
    {
        bytes += bytesOf(marker.name);
    }
    return bytes;
}

} // namespace

size_t StoredBlendBytes(const StoredBlend& entry)
{
    const LoadBlendResult& data = entry.data;
    size_t bytes = sizeof(StoredBlend) + bytesOf(data.gameConfigPath) + bytesOf(data.error) + vectorBytes(data.nodes) +
                   vectorBytes(data.meshes) + vectorBytes(data.materials) + vectorBytes(data.textures) +
                   vectorBytes(data.classNames) + vectorBytes(entry.textureSources) + vectorBytes(entry.textureHandles);
    for (const BlendNodeData& node : data.nodes)
    {
        bytes += nodeBytes(node);
    }
    for (const BlendMeshData& mesh : data.meshes)
    {
        bytes += vectorBytes(mesh.vertices) + vectorBytes(mesh.indices) + bytesOf(mesh.shaderName);
    }
    for (const BlendMaterialData& material : data.materials)
    {
        bytes += bytesOf(material.name);
    }
    for (const BlendTextureData& texture : data.textures)
    {
        bytes += bytesOf(texture.name) + bytesOf(texture.path) + vectorBytes(texture.packedBytes);
    }
    for (const BlendTextureSource& source : entry.textureSources)
    {
        bytes += bytesOf(source.filePath) + bytesOf(source.key);
    }
    for (const std::string& name : data.classNames)
    {
        bytes += bytesOf(name);
    }
    bytes += tableBytes(data.configs, stringPairBytes) + tableBytes(data.scripts, stringPairBytes) +
             tableBytes(data.actions, actionBytes);
    for (const auto& [id, name] : data.actionNames)
    {
        // The action-name table is counted here rather than through tableBytes, with an assumed
        // node overhead of three pointers.
        bytes += sizeof(std::pair<const uint64_t, std::string>) + 3 * sizeof(void*) + bytesOf(name);
    }
    return bytes;
}

std::string ResolveBlendImagePath(const std::string& blendPath, const std::string& imagePath)
{
    // Returning empty here is what sourceOf turns into Kind::Refused.
    if (imagePath.empty() || isAbsolute(imagePath))
    {
        return {};
    }
    // An empty folder makes `joined` start with "/". The empty first part is skipped below, so the
    // result is still relative.
    std::string joined = folderOf(blendPath);
    joined += '/';
    joined += imagePath;
    std::replace(joined.begin(), joined.end(), '\\', '/');

    // The parts are views into `joined`, which outlives them. For "lv/a.blend" and
    // "..\\tex\\b.png": "lv/../tex/b.png" gives [lv], then [], then [tex, b.png], which is
    // "tex/b.png". For "../../b.png" the second ".." meets an empty list and gives "".
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty())
    {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
        {
            continue;
        }
        if (part == "..")
        {
            if (parts.empty())
            {
                return {};
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string resolved;
    for (std::string_view part : parts)
    {
        // Parts are joined by "/" with no leading slash.
        resolved.append(resolved.empty() ? "" : "/").append(part);
    }
    return resolved;
}

const StoredBlend& BlendLibrary::store(const std::string& path, LoadBlendResult&& data)
{
    StoredBlend entry;
    entry.data = std::move(data);
    // Sources and handles stay index-aligned with `textures`, since ensureTextures walks all three
    // together.
    entry.textureSources.reserve(entry.data.textures.size());
    entry.textureHandles.reserve(entry.data.textures.size());
    for (const BlendTextureData& texture : entry.data.textures)
    {
        entry.textureSources.push_back(sourceOf(path, texture));
        const auto known = textureBySource.find(entry.textureSources.back().key);
        // A handle of 0 means none yet.
        entry.textureHandles.push_back(known != textureBySource.end() ? known->second : 0);
    }
    // Assigning a fresh entry replaces any earlier one and resets `refusalsLogged`. The returned
    // reference survives later inserts into other paths, because map elements are nodes.
    StoredBlend& stored = blends[path];
    stored = std::move(entry);
    return stored;
}

const StoredBlend* BlendLibrary::find(const std::string& path) const
{
    const auto found = blends.find(path);
    return found != blends.end() ? &found->second : nullptr;
}

void BlendLibrary::forget(const std::string& path)
{
    blends.erase(path);
}

void BlendLibrary::forgetParsedFiles()
{
    blends.clear();
}

void BlendLibrary::ensureTextures(const std::string& path, const TextureFromFileFn& fromFile,
                                  const TextureFromMemoryFn& fromMemory)
{
    const auto found = blends.find(path);
    if (found == blends.end())
    {
        return;
    }
    StoredBlend& entry = found->second;
    for (size_t i = 0; i < entry.data.textures.size(); ++i)
    {
        const BlendTextureData& texture = entry.data.textures[i];
        const BlendTextureSource& source = entry.textureSources[i];
        uint32_t& handle = entry.textureHandles[i];
        // Already-loaded and None images are skipped without a log line.
        if (handle != 0 || source.kind == BlendTextureSource::Kind::None)
        {
            continue;
        }
        if (source.kind == BlendTextureSource::Kind::Refused)
        {
            // Refused images are logged only on the first call for this stored entry, in the
            // external-load format with handle 0.
            if (!entry.refusalsLogged)
            {
                ORVEL_INFO("  Loaded external texture[{}]: '{}' path='{}' -> handle={}", i, texture.name,
                           source.filePath, 0);
            }
            continue;
        }
        // Another blend (or an earlier parse of this one) may have uploaded the same image since this was stored.
        if (const auto known = textureBySource.find(source.key); known != textureBySource.end())
        {
            handle = known->second;
            continue;
        }
        if (source.kind == BlendTextureSource::Kind::Packed)
        {
            // An unset loader yields 0, which is logged and tried again on the next call.
            handle = fromMemory ? fromMemory(texture.packedBytes.data(), texture.packedBytes.size()) : 0;
            ORVEL_INFO("  Loaded packed texture[{}]: '{}' -> handle={}", i, texture.name, handle);
        }
        else
        {
            handle = fromFile ? fromFile(source.filePath) : 0;
            ORVEL_INFO("  Loaded external texture[{}]: '{}' path='{}' -> handle={}", i, texture.name, source.filePath,
                       handle);
        }
        // Only non-zero handles are recorded, so the map never holds 0 and failed sources stay
        // retryable.
        if (handle != 0)
        {
            textureBySource.emplace(source.key, handle);
        }
    }
    // Set after the loop, so every refused image of the first call has already been logged.
    entry.refusalsLogged = true;
}

} // namespace Orvel3D
