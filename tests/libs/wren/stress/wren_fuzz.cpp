// libFuzzer entry point: every input is interpreted as a Wren script in a fresh VM. Build it with clang and
// -DORVEL_WREN_LIBFUZZER=ON, then run `wren_fuzz tests/libs/wren/scripts` to start from the script tests.
// A script that loops forever shows up as a libFuzzer timeout; pass -timeout=N to bound it.

#include "wren.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void discardWrite(WrenVM*, const char*) {}

void discardError(WrenVM*, WrenErrorType, const char*, int, const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.writeFn = discardWrite;
    config.errorFn = discardError;
    WrenVM* vm = wrenNewVM(&config);
    (void)wrenInterpret(vm, "main", source.c_str());
    wrenFreeVM(vm);
    return 0;
}
