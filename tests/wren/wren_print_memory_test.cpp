// What printing a huge text costs the host's own memory: the text reaches the log as one line cut to
// Orvel::Logger::MaxMessageBytes, and the host copies no more of it than that line shows. A program of its own,
// whose operator new counts the C++ heap and its peak (the VM's heap, which holds the text, is the VM's own).
#include "wren_test_support.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<size_t> s_liveBytes{0};
std::atomic<size_t> s_peakBytes{0};

} // namespace

void* operator new(std::size_t size)
{
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    const size_t bytes = malloc_usable_size(memory);
    const size_t live = s_liveBytes.fetch_add(bytes) + bytes;
    size_t peak = s_peakBytes.load();
    while (live > peak && !s_peakBytes.compare_exchange_weak(peak, live))
    {
    }
    return memory;
}

void operator delete(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    s_liveBytes.fetch_sub(malloc_usable_size(memory));
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    operator delete(memory);
}

using WrenTest::WrenHostTest;

// Texts of 8 MiB printed by update(dt): each is logged as the line the whole text gives, while the C++ heap grows by
// far less than the text (a whole copy, or the formatting of one, would take 8 MiB and more).
TEST_F(WrenHostTest, AHugePrintedTextIsLoggedCutWithoutACopyOfItWhole)
{
    constexpr size_t Size = 8u << 20;
    std::string controls;
    for (size_t i = 0; i < Size / 2; ++i)
        controls += "\xc2\x85";
    struct Case
    {
        const char* name;
        const char* expression; // the text in Wren, of Size bytes
        std::string text;
    };
    const Case cases[] = {
        {"letters", "\"x\" * 8388608", std::string(Size, 'x')},
        {"NUL bytes, written four bytes each", "\"\\0\" * 8388608", std::string(Size, '\0')},
        {"C1 controls, written six bytes for two", "\"\\u0085\" * 4194304", controls},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string source = std::string("var Text = ") + c.expression +
                                   "\nclass Game {\n  construct new() {}\n  init() {}\n"
                                   "  update(dt) { System.print(Text) }\n  draw() {}\n}\n";
        ASSERT_TRUE(wren.loadGameScript("game", source)) << wren.errorsText();
        logLines.clear();
        const size_t before = s_liveBytes.load();
        s_peakBytes.store(before);
        EXPECT_TRUE(wren.update(0.1));
        EXPECT_LT(s_peakBytes.load() - before, size_t{1} << 20);
        const std::string whole = Orvel::Logger::FormatLine("t", Orvel::Logger::Info, "[Wren] " + c.text, "f", 0);
        const std::string message = whole.substr(whole.find("[f:0] ") + 6);
        EXPECT_EQ(logCount("] " + message), 1u);
    }
}
