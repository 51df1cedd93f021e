// libFuzzer entry: any byte string through the whole loader. A crash, a sanitizer report, a hang or an
// allocation beyond the fuzzer's limit is a finding; every result, ok or not, is fine.
#include "blend/blend_loader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Orvel3D::LoadBlendResult result = Orvel3D::LoadBlendFromMemory(data, size);
    if (!result.ok && result.error.rfind("blend_load: ", 0) != 0)
        __builtin_trap();
    return 0;
}
