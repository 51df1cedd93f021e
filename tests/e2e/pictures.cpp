// PNG reading and writing through stb, and the tolerant comparison (see pictures.h).
#include "pictures.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>

namespace E2E
{

// stbi_load is asked for 3 channels, so grey or RGBA files come back as RGB; `channels` only
// receives the file's own count. On failure the empty Picture (width 0) is returned, which Compare
// reports as a size mismatch.
Picture LoadPicture(const std::string& path)
{
    Picture picture;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
    if (!pixels)
        return {};
    // The pixels are copied out of stb's buffer, which must then go back to stb.
    picture.rgb.assign(pixels, pixels + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
    stbi_image_free(pixels);
    return picture;
}

bool SavePicture(const Picture& picture, const std::string& path)
{
    // Rows are tightly packed RGB, so the stride is width * 3.
    return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3) != 0;
}

Picture Quarter(const Picture& picture)
{
    Picture small;
    // Integer division drops leftover rows and columns: 960 x 600 becomes 240 x 150, while a
    // 962-wide picture would lose its last two columns.
    small.width = picture.width / 4;
    small.height = picture.height / 4;
    small.rgb.resize(static_cast<size_t>(small.width) * static_cast<size_t>(small.height) * 3);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                // Sums 16 source values of one channel, at most 4080, and averages them rounding
                // down: a sum of 4079 gives 254.
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += picture.rgb[(static_cast<size_t>(y * 4 + dy) * static_cast<size_t>(picture.width) +
                                            static_cast<size_t>(x * 4 + dx)) * 3 + static_cast<size_t>(c)];
                small.rgb[(static_cast<size_t>(y) * static_cast<size_t>(small.width) + static_cast<size_t>(x)) * 3 +
                          static_cast<size_t>(c)] = static_cast<uint8_t>(sum / 16);
            }
    return small;
}

std::string Compare(const Picture& actual, const Picture& expected, int channelTolerance, double maxOffShare)
{
    // An empty `actual` also ends here, which keeps `pixels` from being zero in the division
    // below.
    if (actual.width != expected.width || actual.height != expected.height || actual.rgb.empty())
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    size_t off = 0;
    const size_t pixels = actual.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            // The uint8_t values are promoted to int, so the difference can be negative before
            // abs. The break counts a pixel once, however many channels are off.
            if (std::abs(actual.rgb[i * 3 + c] - expected.rgb[i * 3 + c]) > channelTolerance)
            {
                ++off;
                break;
            }
        }
    }
    const double share = static_cast<double>(off) / static_cast<double>(pixels);
    // At 240 x 150 = 36000 pixels and a share of 0.01, up to 360 differing pixels still match.
    if (share <= maxOffShare)
        return "";
    return std::to_string(off) + " of " + std::to_string(pixels) + " pixels differ by more than " +
           std::to_string(channelTolerance);
}

} // namespace E2E
