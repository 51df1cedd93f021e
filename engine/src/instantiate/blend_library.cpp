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
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

// The folder of the blend: the part before the last separator, empty without one.
std::string folderOf(const std::string& blendPath)
{
    const size_t slash = blendPath.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : blendPath.substr(0, slash);
}

bool isAbsolute(std::string_view path)
{
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

BlendTextureSource sourceOf(const std::string& blendPath, const BlendTextureData& texture)
{
    BlendTextureSource source;
    if (texture.packed && !texture.packedBytes.empty())
    {
        source.kind = BlendTextureSource::Kind::Packed;
        source.key = fmt::format("packed:{}:{:016x}", texture.packedBytes.size(), hashBytes(texture.packedBytes));
        return source;
    }
    if (texture.path.empty())
    {
        return source;
    }
    std::string resolved = ResolveBlendImagePath(blendPath, texture.path);
    if (resolved.empty())
    {
        source.kind = BlendTextureSource::Kind::Refused;
        source.filePath = texture.path;
        return source;
    }
    source.kind = BlendTextureSource::Kind::File;
    source.key = "file:" + resolved;
    source.filePath = std::move(resolved);
    return source;
}

} // namespace

std::string ResolveBlendImagePath(const std::string& blendPath, const std::string& imagePath)
{
    if (imagePath.empty() || isAbsolute(imagePath))
    {
        return {};
    }
    std::string joined = folderOf(blendPath);
    joined += '/';
    joined += imagePath;
    std::replace(joined.begin(), joined.end(), '\\', '/');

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
        resolved.append(resolved.empty() ? "" : "/").append(part);
    }
    return resolved;
}

const StoredBlend& BlendLibrary::store(const std::string& path, LoadBlendResult&& data)
{
    StoredBlend entry;
    entry.data = std::move(data);
    entry.textureSources.reserve(entry.data.textures.size());
    entry.textureHandles.reserve(entry.data.textures.size());
    for (const BlendTextureData& texture : entry.data.textures)
    {
        entry.textureSources.push_back(sourceOf(path, texture));
        const auto known = textureBySource.find(entry.textureSources.back().key);
        entry.textureHandles.push_back(known != textureBySource.end() ? known->second : 0);
    }
    StoredBlend& stored = blends[path];
    stored = std::move(entry);
    return stored;
}

const StoredBlend* BlendLibrary::find(const std::string& path) const
{
    const auto found = blends.find(path);
    return found != blends.end() ? &found->second : nullptr;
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
        if (handle != 0 || source.kind == BlendTextureSource::Kind::None)
        {
            continue;
        }
        if (source.kind == BlendTextureSource::Kind::Refused)
        {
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
            handle = fromMemory ? fromMemory(texture.packedBytes.data(), texture.packedBytes.size()) : 0;
            ORVEL_INFO("  Loaded packed texture[{}]: '{}' -> handle={}", i, texture.name, handle);
        }
        else
        {
            handle = fromFile ? fromFile(source.filePath) : 0;
            ORVEL_INFO("  Loaded external texture[{}]: '{}' path='{}' -> handle={}", i, texture.name, source.filePath,
                       handle);
        }
        if (handle != 0)
        {
            textureBySource.emplace(source.key, handle);
        }
    }
    entry.refusalsLogged = true;
}

} // namespace Orvel3D
