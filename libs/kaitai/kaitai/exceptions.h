// Errors that the byte-stream runtime and the readers built on it raise: reads past the end of a stream,
// failed validations of a record's fields, and text that is not valid in its declared encoding.
// Every error derives from std::runtime_error, so one catch of std::exception ends any parse.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kaitai
{

class kstream;

// A read that needs more bytes than the stream has left.
class end_of_stream_error : public std::runtime_error
{
public:
    explicit end_of_stream_error(const std::string& what) : std::runtime_error(what) {}
};

// Text bytes that are not a valid sequence of the encoding they were declared in.
class illegal_seq_in_encoding : public std::runtime_error
{
public:
    explicit illegal_seq_in_encoding(const std::string& what) : std::runtime_error(what) {}
};

// An encoding name the runtime does not know.
class unknown_encoding : public std::runtime_error
{
public:
    explicit unknown_encoding(const std::string& name) : std::runtime_error("unknown encoding: " + name) {}
};

// Base of the errors that a record raises about its own content; `src_path` names the failed field in the
// record's description (for example "/types/header/seq/0").
class kstruct_error : public std::runtime_error
{
public:
    kstruct_error(const std::string& what, std::string src_path)
        : std::runtime_error(src_path + ": " + what), m_src_path(std::move(src_path))
    {
    }
    const std::string& src_path() const { return m_src_path; }

private:
    std::string m_src_path;
};

// A field whose value failed its declared check. `io` is the stream being read (not owned, may be null).
class validation_failed_error : public kstruct_error
{
public:
    validation_failed_error(const std::string& what, kstream* io, std::string src_path)
        : kstruct_error("validation failed: " + what, std::move(src_path)), m_io(io)
    {
    }
    kstream* io() const { return m_io; }

private:
    kstream* m_io;
};

// A field that must equal a fixed value (a magic) and does not.
template <typename T>
class validation_not_equal_error : public validation_failed_error
{
public:
    validation_not_equal_error(const T& expected, const T& actual, kstream* io, std::string src_path)
        : validation_failed_error("not equal", io, std::move(src_path)), m_expected(expected), m_actual(actual)
    {
    }
    const T& expected() const { return m_expected; }
    const T& actual() const { return m_actual; }

private:
    T m_expected;
    T m_actual;
};

} // namespace kaitai
