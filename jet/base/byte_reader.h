// Bounds-checked little-endian reads over a span of bytes that came from the
// file. Every read checks its range; a read outside the span throws a
// CorruptError that names the file, the page and what was being read, so a
// damaged file can never make the engine read outside its buffers.
//
// A ByteReader does not own its bytes: the page image (or buffer) it looks at
// must outlive it.
#pragma once

#include "jet/errors.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace jet {

// Where bytes came from, for error messages.
struct ByteOrigin {
    const std::string* file = nullptr;
    uint32_t page = 0;
    bool hasPage = false;
};

[[noreturn]] inline void throwCorrupt(const ByteOrigin& origin, const std::string& what)
{
    std::string msg = origin.file ? *origin.file : std::string("database");
    if (origin.hasPage)
        msg += ": page " + std::to_string(origin.page);
    msg += ": " + what;
    throw CorruptError(msg);
}

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size, ByteOrigin origin)
        : m_data(data), m_size(size), m_origin(origin) {}

    size_t size() const { return m_size; }
    const uint8_t* data() const { return m_data; }
    const ByteOrigin& origin() const { return m_origin; }

    bool fits(size_t offset, size_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    void require(size_t offset, size_t length, const char* what) const
    {
        if (!fits(offset, length)) [[unlikely]]
            failOutside(offset, length, what);
    }

    uint8_t u8(size_t off, const char* what = "byte") const
    {
        require(off, 1, what);
        return m_data[off];
    }
    uint16_t u16(size_t off, const char* what = "uint16") const
    {
        require(off, 2, what);
        return static_cast<uint16_t>(m_data[off] | (m_data[off + 1] << 8));
    }
    uint32_t u24(size_t off, const char* what = "uint24") const
    {
        require(off, 3, what);
        return uint32_t(m_data[off]) | (uint32_t(m_data[off + 1]) << 8) | (uint32_t(m_data[off + 2]) << 16);
    }
    uint32_t u32(size_t off, const char* what = "uint32") const
    {
        require(off, 4, what);
        return loadU32(m_data + off);
    }
    uint64_t u64(size_t off, const char* what = "uint64") const
    {
        require(off, 8, what);
        return uint64_t(loadU32(m_data + off)) | (uint64_t(loadU32(m_data + off + 4)) << 32);
    }
    int16_t i16(size_t off, const char* what = "int16") const { return static_cast<int16_t>(u16(off, what)); }
    int32_t i32(size_t off, const char* what = "int32") const { return static_cast<int32_t>(u32(off, what)); }
    int64_t i64(size_t off, const char* what = "int64") const { return static_cast<int64_t>(u64(off, what)); }
    float f32(size_t off, const char* what = "float") const
    {
        const uint32_t bits = u32(off, what);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double f64(size_t off, const char* what = "double") const
    {
        const uint64_t bits = u64(off, what);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    //! A reader over [off, off + length) of this one, same origin.
    ByteReader sub(size_t off, size_t length, const char* what = "range") const
    {
        require(off, length, what);
        return ByteReader(m_data + off, length, m_origin);
    }

    [[noreturn]] void fail(const std::string& what) const { throwCorrupt(m_origin, what); }
    //! The error of a read of [offset, offset + length) that does not fit;
    //! out of line, so that every read's check stays small enough to inline.
    [[noreturn]] void failOutside(size_t offset, size_t length, const char* what) const;

private:
    static uint32_t loadU32(const uint8_t* p)
    {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    ByteOrigin m_origin;
};

} // namespace jet
