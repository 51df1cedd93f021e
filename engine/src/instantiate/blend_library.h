// The parsed .blend files of the running game, keyed by the mounted path in its one spelling (callers key by
// NormalizeProjectPath, so "/x.blend", "//x.blend" and "./x.blend" are one entry), and the renderer textures their
// images became. The parsed files belong to one game: the host forgets them when it frees the game's VM, and the
// next game parses what it loads again. Textures outlive every VM of the host and are found again by their
// source, so no image is uploaded twice and no texture handle is ever dropped. Plain C++: no Wren, no renderer
// (textures come through the host's loaders). Image paths are always read through the mount; one that is absolute or
// climbs out of the project is not read.
#pragma once

#include "blend/blend_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvel3D
{

// Loads a texture from a mounted path and returns its renderer handle, InvalidTextureHandle on failure.
using TextureFromFileFn = std::function<uint32_t(const std::string& path)>;
// Loads a texture from encoded image bytes and returns its renderer handle, InvalidTextureHandle on failure.
using TextureFromMemoryFn = std::function<uint32_t(const uint8_t* data, uint64_t size)>;

// Where one image of a blend comes from, worked out once when the file is stored.
struct BlendTextureSource
{
    enum class Kind : uint8_t
    {
        None,    // no path and no packed bytes: never loaded, nothing logged
        Packed,  // packed bytes
        File,    // a mounted file, `filePath`
        Refused, // a path outside the project (absolute, or ".." above the root): never read
    };
    Kind kind = Kind::None;
    std::string filePath; // the mounted path (File), or the path as the file names it (Refused)
    std::string key;      // identifies the image among all blends: "file:<path>" or "packed:<size>:<hash>"
};

// One stored blend: the loader's result and, per entry of its `textures`, the image's source and the renderer
// handle obtained for it (0 while none is).
struct StoredBlend
{
    LoadBlendResult data;
    std::vector<BlendTextureSource> textureSources;
    std::vector<uint32_t> textureHandles;
    bool refusalsLogged = false;
};

// The mounted path of the image `imagePath` that the blend at `blendPath` names: joined to the blend's folder,
// backslashes read as "/", "." and ".." resolved. Empty for an empty, absolute ("/...", "C:...") path or one whose
// ".." climbs above the project root.
[[nodiscard]] std::string ResolveBlendImagePath(const std::string& blendPath, const std::string& imagePath);

// About how many bytes the entry holds: the parsed records with their strings and tables, counted by their
// sizes and capacities (allocator overhead aside). What a loaded file costs the game's memory budget.
[[nodiscard]] size_t StoredBlendBytes(const StoredBlend& entry);

class BlendLibrary
{
public:
    // Stores `data` (taken over) under `path`, replacing an earlier entry. Images already uploaded for the same
    // source (by this or any other path) are found again, so their handles carry over. Returns the entry, valid
    // until the next store under the same path.
    const StoredBlend& store(const std::string& path, LoadBlendResult&& data);

    // The entry under `path`, or null.
    [[nodiscard]] const StoredBlend* find(const std::string& path) const;

    // Drops the entry under `path` (nothing for an unknown path); its textures stay known.
    void forget(const std::string& path);

    // Drops every parsed file, keeping the textures (the host does this when it frees a game's VM).
    void forgetParsedFiles();

    // The number of parsed files held.
    [[nodiscard]] size_t parsedFileCount() const { return blends.size(); }

    // Obtains a renderer texture for every image of the entry under `path` that has none yet, through the
    // loaders (an unset loader counts as a failure). Images that failed are tried again by the next call; every
    // handle obtained is kept and reused. Logs one INFO line per load attempt (handle 0 when it failed); refused
    // paths are logged once per stored entry. Does nothing for an unknown path.
    void ensureTextures(const std::string& path, const TextureFromFileFn& fromFile,
                        const TextureFromMemoryFn& fromMemory);

    // The number of distinct renderer textures this library obtained (each is loaded once and kept).
    [[nodiscard]] size_t textureCount() const { return textureBySource.size(); }

private:
    std::unordered_map<std::string, StoredBlend> blends;
    // Every texture obtained, by source key; never shrinks while the renderer runs, since the renderer frees
    // textures only all together.
    std::unordered_map<std::string, uint32_t> textureBySource;
};

} // namespace Orvel3D
