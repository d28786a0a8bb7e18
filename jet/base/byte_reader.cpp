// The out-of-line error path of ByteReader's bounds checks (byte_reader.h).
#include "jet/base/byte_reader.h"

namespace jet {

void ByteReader::failOutside(size_t offset, size_t length, const char* what) const
{
    throwCorrupt(m_origin, std::string(what) + " at offset " + std::to_string(offset) + " (+"
                               + std::to_string(length) + ") lies outside " + std::to_string(m_size) + " bytes");
}

} // namespace jet
