// Writes the fuzzer's seeds from the test writer into the folder given as the only argument: small valid
// files, raw and in the zstd framings the loader accepts, and a few near-misses.
#include "blend_test_writer.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: blend_fuzz_seeds <folder>\n";
        return 2;
    }
    using namespace BlendTest;
    const Catalogue cat = blenderLikeCatalogue();
    File scene = smallScene(cat);
    std::string props = element(cat, "IDProperty", 2);
    putText(props, cat.offsetOf("IDProperty", "name[64]"), "class_name");
    scene.blocks.insert(scene.blocks.begin() + 1,
                        Block{"DATA", cat.structIndex("IDProperty"), 0x7f1000005000ull, 2, props});
    const std::string image = scene.bytes();
    File empty;
    empty.addDna(cat);
    empty.addEnd();
    const std::pair<const char*, std::string> seeds[] = {
        {"scene-raw", image},
        {"scene-zstd", zstdWrap(image)},
        {"scene-zstd-frames", zstdWrap(image, {.frames = 3, .skippableBetween = true, .seekTableAtEnd = true})},
        {"scene-zstd-checksum", zstdWrap(image, {.frames = 2, .checksum = true})},
        {"scene-zstd-no-size", zstdWrap(image, {.frames = 2, .lastWithoutContentSize = true})},
        {"empty-raw", empty.bytes()},
        {"header-only", "BLENDER17-01v0500"},
    };
    for (const auto& [name, bytes] : seeds)
    {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".blend", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
