// Decoding of stored Jet 4 text (see text_codec.h).
#include "jet/text_codec.h"

#include "jet/format.h"
#include "jet/text.h"

namespace jet {

void appendJetText(const uint8_t* data, size_t size, std::string& out)
{
    // A value of just the two mark bytes fails the size test and is decoded as one plain UTF-16
    // unit.
    const bool compressed = size > 2 && data[0] == format::kCompressedTextMark0
        && data[1] == format::kCompressedTextMark1;
    Utf16ToUtf8Sink sink(out);
    if (!compressed) {
        out.reserve(out.size() + size / 2);
        // Units are little-endian; an odd last byte is dropped.
        for (size_t i = 0; i + 1 < size; i += 2)
            sink.put(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        sink.finish();
        return;
    }
    out.reserve(out.size() + size);
    bool oneByte = true;
    size_t i = 2;
    while (i < size) {
        // A zero byte is never output, it only switches width: after the mark, 41 00 42 01 00 43
        // gives U+0041, U+0142, U+0043.
        if (data[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            sink.put(data[i]);
            ++i;
        } else if (size - i >= 2) {
            sink.put(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
            i += 2;
        } else {
            // Half a unit at the end is dropped, as in the uncompressed form.
            break;
        }
    }
    sink.finish();
}

} // namespace jet
