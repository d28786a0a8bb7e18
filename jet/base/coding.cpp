// The out-of-line error paths of ByteReader's and ByteWriter's bounds checks
// (coding.h).
#include "jet/base/coding.h"

namespace jet {

// A u32 read at 4094 in a 4096-byte span ends its message "uint32 at offset 4094 (+4) lies outside
// 4096 bytes", after the origin's prefix.
void ByteReader::failOutside(size_t offset, size_t length, const char* what) const
{
    throwCorrupt(m_origin, std::string(what) + " at offset " + std::to_string(offset) + " (+"
                               + std::to_string(length) + ") lies outside " + std::to_string(m_size) + " bytes");
}

void ByteWriter::failOutside(size_t offset, size_t length, const char* what) const
{
    // require() gets here before a byte is stored, so a refused write leaves the span unchanged.
    throwCorrupt(m_origin, std::string("writing ") + what + " at offset " + std::to_string(offset) + " (+"
                               + std::to_string(length) + ") lies outside " + std::to_string(m_bytes.size())
                               + " bytes");
}

} // namespace jet
