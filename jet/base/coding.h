// The one home of byte coding: little-endian integers as the Jet format
// stores them (and the few big-endian ones index entries use), raw and
// checked.
//
//  - le::get16 .. le::get64, le::put16 .. le::put64 (and be:: for big-endian)
//    read and write at a pointer the caller has already checked: the inner
//    loops of parsers whose bounds were checked once for the whole record.
//  - ByteReader and ByteWriter (below) check every access
//    against their span and report one outside it as a CorruptError naming
//    the file, the page and what was being read or written: the form for
//    offsets that come from the file.
//
// Invariant: nothing in the engine codes an integer byte by byte outside
// this file.
#pragma once

#include "jet/errors.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace jet {

namespace le {
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put24(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

//! Appends the value's bytes to a buffer being built.
inline void append16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append32(std::vector<uint8_t>& out, uint32_t v)
{
    append16(out, static_cast<uint16_t>(v));
    append16(out, static_cast<uint16_t>(v >> 16));
}
} // namespace le

namespace be {
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]); }
inline uint32_t get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t get64(const uint8_t* p) { return (uint64_t(get32(p)) << 32) | uint64_t(get32(p + 4)); }

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put24(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v >> 32));
    put32(p + 4, static_cast<uint32_t>(v));
}

//! Appends the value's bytes, most significant first, to a buffer being built.
inline void append16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
} // namespace be

// Bounds-checked little-endian reads over a span of bytes that came from the
// file. Every read checks its range; a read outside the span throws a
// CorruptError that names the file, the page and what was being read, so a
// damaged file can never make the engine read outside its buffers.
//
// A ByteReader does not own its bytes: the page image (or buffer) it looks at
// must outlive it.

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
        return le::get16(m_data + off);
    }
    uint32_t u24(size_t off, const char* what = "uint24") const
    {
        require(off, 3, what);
        return le::get24(m_data + off);
    }
    uint32_t u32(size_t off, const char* what = "uint32") const
    {
        require(off, 4, what);
        return le::get32(m_data + off);
    }
    uint64_t u64(size_t off, const char* what = "uint64") const
    {
        require(off, 8, what);
        return le::get64(m_data + off);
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
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    ByteOrigin m_origin;
};

// Bounds-checked little-endian writes over a span of bytes (a page image
// being changed). A write outside the span throws a CorruptError naming
// where the bytes belong, as ByteReader's reads do: the offsets written at
// come from the file.
class ByteWriter {
public:
    ByteWriter(std::span<uint8_t> bytes, ByteOrigin origin) : m_bytes(bytes), m_origin(origin) {}

    size_t size() const { return m_bytes.size(); }
    uint8_t* data() const { return m_bytes.data(); }

    bool fits(size_t offset, size_t length) const
    {
        return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }
    void require(size_t offset, size_t length, const char* what) const
    {
        if (!fits(offset, length)) [[unlikely]]
            failOutside(offset, length, what);
    }

    void u8(size_t off, uint8_t v, const char* what = "byte")
    {
        require(off, 1, what);
        m_bytes[off] = v;
    }
    void u16(size_t off, uint16_t v, const char* what = "uint16")
    {
        require(off, 2, what);
        le::put16(m_bytes.data() + off, v);
    }
    void u24(size_t off, uint32_t v, const char* what = "uint24")
    {
        require(off, 3, what);
        le::put24(m_bytes.data() + off, v);
    }
    void u32(size_t off, uint32_t v, const char* what = "uint32")
    {
        require(off, 4, what);
        le::put32(m_bytes.data() + off, v);
    }
    void u64(size_t off, uint64_t v, const char* what = "uint64")
    {
        require(off, 8, what);
        le::put64(m_bytes.data() + off, v);
    }
    void bytes(size_t off, std::span<const uint8_t> from, const char* what = "bytes")
    {
        require(off, from.size(), what);
        if (!from.empty())
            std::memcpy(m_bytes.data() + off, from.data(), from.size());
    }

    [[noreturn]] void failOutside(size_t offset, size_t length, const char* what) const;

private:
    std::span<uint8_t> m_bytes;
    ByteOrigin m_origin;
};

} // namespace jet
