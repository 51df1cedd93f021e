// A small 16-bit mono WAV tone written by hand, for the tests that load sounds through the module "engine".
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace WrenTest
{

// `seconds` of a 440 Hz sine at half amplitude, 22050 frames per second, as the bytes of a WAV file.
inline std::string ToneWav(double seconds)
{
    const uint32_t rate = 22050;
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::string bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>(v >> 8));
    };
    bytes += "RIFF";
    put32(36 + frames * 2);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    bytes += "data";
    put32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        put16(static_cast<uint16_t>(static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate))));
    return bytes;
}

} // namespace WrenTest
