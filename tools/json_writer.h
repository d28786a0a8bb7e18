// A small streaming JSON writer over a byte buffer that is flushed to a
// FILE* in large blocks (no per-value stream overhead).
//
// Strings are written as UTF-8 with the escapes JSON requires (quote,
// backslash, control characters); numbers are written by the caller's
// formatting (value_json.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace jettool {

class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : m_out(out) { m_buffer.reserve(kFlushAt + 4096); }
    ~JsonWriter() { flush(); }

    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void raw(std::string_view s)
    {
        m_buffer.append(s);
        if (m_buffer.size() >= kFlushAt)
            flush();
    }
    void raw(char c) { m_buffer.push_back(c); }
    void string(std::string_view s);
    void flush();
    //! True when every flush so far reached the file.
    bool ok() const { return m_ok; }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    std::FILE* m_out;
    std::string m_buffer;
    bool m_ok = true;
};

} // namespace jettool
