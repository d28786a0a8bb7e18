// Decoding of stored Jet 4 text (see text_codec.h).
#include "jet/text_codec.h"

#include "jet/format.h"

namespace jet {

namespace {

void appendCodePoint(uint32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Turns a stream of UTF-16 units into UTF-8, pairing surrogates.
class Utf16Sink {
public:
    explicit Utf16Sink(std::string& out) : m_out(out) {}
    ~Utf16Sink() { flushPending(); }
    void put(uint16_t u)
    {
        if (m_pendingHigh) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                appendCodePoint(0x10000 + ((uint32_t(m_pendingHigh) - 0xD800) << 10) + (u - 0xDC00), m_out);
                m_pendingHigh = 0;
                return;
            }
            flushPending();
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            m_pendingHigh = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            appendCodePoint(0xFFFD, m_out);
        else
            appendCodePoint(u, m_out);
    }

private:
    void flushPending()
    {
        if (m_pendingHigh)
            appendCodePoint(0xFFFD, m_out);
        m_pendingHigh = 0;
    }
    std::string& m_out;
    uint16_t m_pendingHigh = 0;
};

} // namespace

void appendJetText(const uint8_t* data, size_t size, std::string& out)
{
    const bool compressed = size > 2 && data[0] == format::kCompressedTextMark0
        && data[1] == format::kCompressedTextMark1;
    if (!compressed) {
        out.reserve(out.size() + size / 2);
        size_t i = 0;
        // Fast path for the common ASCII run.
        while (i + 1 < size && data[i + 1] == 0 && data[i] < 0x80 && data[i] != 0) {
            out.push_back(static_cast<char>(data[i]));
            i += 2;
        }
        Utf16Sink sink(out);
        for (; i + 1 < size; i += 2)
            sink.put(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
        return;
    }
    out.reserve(out.size() + size);
    Utf16Sink sink(out);
    bool oneByte = true;
    size_t i = 2;
    while (i < size) {
        if (data[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            sink.put(data[i]);
            ++i;
        } else if (size - i >= 2) {
            sink.put(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
            i += 2;
        } else {
            break;
        }
    }
}

} // namespace jet
