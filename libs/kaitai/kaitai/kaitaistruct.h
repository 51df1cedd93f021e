// Base class of every record that a reader parses from a kaitai::kstream. It only remembers the stream the
// record was read from; records own their children themselves.
#pragma once

namespace kaitai
{

class kstream;

class kstruct
{
public:
    // `io` is not owned; the reader that created the record keeps the stream alive at least as long.
    explicit kstruct(kstream* io) : m__io(io) {}
    virtual ~kstruct() = default;
    kstruct(const kstruct&) = delete;
    kstruct& operator=(const kstruct&) = delete;

    kstream* _io() const { return m__io; }

protected:
    kstream* m__io;
};

} // namespace kaitai
