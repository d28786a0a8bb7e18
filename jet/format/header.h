// The database header (page 0): format, code page, sort order, encryption
// key and database password, read from the page as it is in the file, and
// the header of a new database. The one home of the header's layout, its
// masked region and its fields.
//
// Layout (offsets in the page; checked against files Access wrote unless
// marked otherwise):
//   0x00  uint8   page type 0x00, then 01 00 00
//   0x04  char[15] engine name: "Standard Jet DB", "Standard ACE DB", "MSISAM Database"
//   0x14  uint8   version: 0 Jet 3, 1 Jet 4, 2.. ACE
//   0x18  128 bytes masked with RC4 (key 0x6b39dac7); unmasked they hold:
//     0x18  a constant run (as in the empty databases of the corpus)
//     0x3C  uint16  code page
//     0x3E  uint32  encoding key (non-zero: every page is RC4-encrypted)
//     0x42  40 bytes database password, UCS-2, XORed with the low 32 bits of
//                   the integer part of the creation date, repeated
//     0x6E  uint16  sort order id, version byte at 0x71
//     0x72  double  creation date (also the password mask)
//   0x98  a version field, "4.0" at 0x9C (as in the empty databases of the
//         corpus; assumed not read by Access)
//   0xE00 to the page end: a constant pattern, 01 at 0xE00 and at every odd
//         offset after it (as in the empty databases of the corpus)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jet {

namespace format {
inline constexpr size_t kHeaderEngineNameOffset = 0x04;
inline constexpr size_t kHeaderEngineNameSize = 15;
inline constexpr const char* kEngineNameJet = "Standard Jet DB";
inline constexpr const char* kEngineNameAce = "Standard ACE DB";
inline constexpr const char* kEngineNameMsisam = "MSISAM Database";
inline constexpr size_t kHeaderVersionOffset = 0x14;
inline constexpr uint8_t kVersionJet3 = 0x00;
inline constexpr uint8_t kVersionJet4 = 0x01;
// Version bytes 2 and above are ACE (Access 2007 and later). Names by version byte:
inline constexpr const char* kVersionNames[] = {"Jet3", "Jet4", "ACE12", "ACE14", "ACE15", "ACE16", "ACE17"};

// The masked region: RC4 over these bytes with a fixed key.
inline constexpr size_t kHeaderMaskedOffset = 0x18;
inline constexpr size_t kHeaderMaskedSizeJet4 = 128;
inline constexpr uint8_t kHeaderMaskKey[4] = {0xc7, 0xda, 0x39, 0x6b}; // 0x6b39dac7, little-endian

// Offsets inside the page once unmasked (absolute page offsets).
inline constexpr size_t kHeaderCodePageOffset = 0x3C;      // uint16
inline constexpr size_t kHeaderEncodingKeyOffset = 0x3E;   // uint32, non-zero: pages encrypted
inline constexpr size_t kHeaderPasswordOffset = 0x42;
inline constexpr size_t kHeaderPasswordSizeJet4 = 40;      // UCS-2, 20 characters
inline constexpr size_t kHeaderSortOrderOffset = 0x6E;     // uint16 id, version byte at +3
inline constexpr size_t kHeaderSortOrderVersionDelta = 3;
inline constexpr size_t kHeaderCreationDateOffset = 0x72;  // double; masks the password
} // namespace format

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

//! Page 0 of a new Jet 4 database of `pageSize` bytes, as it goes into the
//! file (masked): no password, no encoding key, the code page and sort order
//! (version 0: General Legacy) given, created at `creationDate` (days).
std::vector<uint8_t> newHeaderPage(uint32_t pageSize, double creationDate, uint16_t codePage, uint16_t sortOrder);

} // namespace jet
