// Comparing a screenshot with an expected picture with a tolerance: both are reduced to a quarter of their size
// (averages of 4 x 4 pixels), so that single-pixel differences of rasterisation and text do not count, and
// compared pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace E2E
{

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top first
};

// The PNG at `path` as RGB; empty (width 0) when it cannot be read.
Picture LoadPicture(const std::string& path);
// Writes `picture` as a PNG; false on failure.
bool SavePicture(const Picture& picture, const std::string& path);
// `picture` reduced by averaging each 4 x 4 block.
Picture Quarter(const Picture& picture);
// "" when `actual` matches `expected` (same size; at most `maxOffShare` of the pixels differ by more than
// `channelTolerance` in a channel), else a description of the difference.
std::string Compare(const Picture& actual, const Picture& expected, int channelTolerance, double maxOffShare);

} // namespace E2E
