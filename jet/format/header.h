// The database header (page 0): format, code page, sort order, encryption
// key and database password, read from the page as it is in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jet {

struct DatabaseHeader {
    uint8_t version = 0;          // byte 0x14: 0 Jet 3, 1 Jet 4, 2+ ACE
    std::string formatName;       // "Jet4", "Jet3", "ACE12", ...
    uint16_t codePage = 0;
    uint32_t encodingKey = 0;     // non-zero: the pages are encrypted
    uint16_t sortOrder = 0;       // database sort order id (1033 = General)
    uint8_t sortOrderVersion = 0;
    double creationDate = 0;
    bool hasPassword = false;
    std::string password;         // UTF-8; never shown or logged by the engine
};

//! Reads the header of a Jet 4 database from the raw first page. Throws
//! UnsupportedError for Jet 3, ACE, MSISAM and encrypted files, CorruptError
//! for a page that is not a database header. `path` names the file in errors.
DatabaseHeader readHeader(const std::vector<uint8_t>& rawPage0, const std::string& path);

//! The header's format name ("Jet3", "Jet4", "ACE12", ...) from its raw bytes,
//! as far as they go; "unknown" when they are too short.
std::string headerFormatName(const std::vector<uint8_t>& rawPage0);

//! Masks or unmasks (the same operation) the RC4-masked region of page 0 in place.
void toggleHeaderMask(uint8_t* page0, size_t size);

} // namespace jet
