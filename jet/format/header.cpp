// Page 0 of a Jet 4 file.
//
// Layout (offsets in the page; checked against files Access wrote):
//   0x00  uint8   page type 0x00, then 01 00 00
//   0x04  char[15] engine name: "Standard Jet DB", "Standard ACE DB", "MSISAM Database"
//   0x14  uint8   version: 0 Jet 3, 1 Jet 4, 2.. ACE
//   0x18  128 bytes masked with RC4 (key 0x6b39dac7); unmasked they hold:
//     0x3C  uint16  code page
//     0x3E  uint32  encoding key (non-zero: every page is RC4-encrypted)
//     0x42  40 bytes database password, UCS-2, XORed with the low 32 bits of
//                   the integer part of the creation date, repeated
//     0x6E  uint16  sort order id, version byte at 0x71
//     0x72  double  creation date (also the password mask)
#include "jet/format/header.h"

#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/base/text.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace jet {

namespace {

// RC4 keystream XORed over data (the header mask).
void rc4Xor(const uint8_t* key, size_t keyLen, uint8_t* data, size_t len)
{
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[i % keyLen]);
        std::swap(s[i], s[j]);
    }
    uint8_t a = 0, b = 0;
    for (size_t n = 0; n < len; ++n) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        data[n] ^= s[static_cast<uint8_t>(s[a] + s[b])];
    }
}

std::string engineName(const std::vector<uint8_t>& p)
{
    if (p.size() < format::kHeaderEngineNameOffset + format::kHeaderEngineNameSize)
        return {};
    return std::string(reinterpret_cast<const char*>(p.data() + format::kHeaderEngineNameOffset),
                       format::kHeaderEngineNameSize);
}

} // namespace

void toggleHeaderMask(uint8_t* page0, size_t size)
{
    if (size < format::kHeaderMaskedOffset + format::kHeaderMaskedSizeJet4)
        return;
    rc4Xor(format::kHeaderMaskKey, sizeof format::kHeaderMaskKey, page0 + format::kHeaderMaskedOffset,
           format::kHeaderMaskedSizeJet4);
}

std::string headerFormatName(const std::vector<uint8_t>& p)
{
    if (p.size() <= format::kHeaderVersionOffset)
        return "unknown";
    const uint8_t version = p[format::kHeaderVersionOffset];
    if (version == format::kVersionJet4 && engineName(p) == format::kEngineNameMsisam)
        return "MSISAM";
    if (version < std::size(format::kVersionNames))
        return format::kVersionNames[version];
    return "unknown(" + std::to_string(version) + ")";
}

DatabaseHeader readHeader(const std::vector<uint8_t>& raw, const std::string& path)
{
    const std::string engine = engineName(raw);
    if (raw.size() <= format::kHeaderVersionOffset || raw[0] != format::kPageDatabaseHeader
        || (engine != format::kEngineNameJet && engine != format::kEngineNameAce
            && engine != format::kEngineNameMsisam))
        throw CorruptError(path + ": not an Access database (no Jet database header on page 0)");

    DatabaseHeader h;
    h.version = raw[format::kHeaderVersionOffset];
    h.formatName = headerFormatName(raw);
    if (engine == format::kEngineNameMsisam)
        throw UnsupportedError(path + ": MSISAM (Microsoft Works) databases are not supported");
    if (h.version == format::kVersionJet3)
        throw UnsupportedError(path + ": Jet 3 (Access 97) databases are not supported; only Jet 4 "
                                      "(Access 2000-2003) files can be read");
    if (h.version != format::kVersionJet4 || engine == format::kEngineNameAce)
        throw UnsupportedError(path + ": " + h.formatName
                               + " (Access 2007 or later, .accdb) databases are not supported; only Jet 4 "
                                 "(Access 2000-2003) files can be read");
    if (raw.size() < format::kJet4PageSize)
        throw CorruptError(path + ": file is shorter than one page");

    std::vector<uint8_t> page(raw.begin(), raw.begin() + format::kJet4PageSize);
    toggleHeaderMask(page.data(), page.size());
    ByteReader r(page.data(), page.size(), ByteOrigin{&path, 0, true});

    h.codePage = r.u16(format::kHeaderCodePageOffset);
    h.encodingKey = r.u32(format::kHeaderEncodingKeyOffset);
    h.sortOrder = r.u16(format::kHeaderSortOrderOffset);
    h.sortOrderVersion = r.u8(format::kHeaderSortOrderOffset + format::kHeaderSortOrderVersionDelta);
    h.creationDate = r.f64(format::kHeaderCreationDateOffset);
    if (h.encodingKey != 0)
        throw UnsupportedError(path + ": the database is encrypted (encoded pages), which is not supported");

    // Password: XOR with the creation date's integer part, little-endian, repeated.
    uint8_t mask[4] = {0, 0, 0, 0};
    const double day = std::floor(h.creationDate);
    if (std::isfinite(day) && day >= -2147483648.0 && day <= 2147483647.0) {
        const auto m = static_cast<uint32_t>(static_cast<int32_t>(day));
        for (int i = 0; i < 4; ++i)
            mask[i] = static_cast<uint8_t>(m >> (8 * i));
    }
    ByteReader pw = r.sub(format::kHeaderPasswordOffset, format::kHeaderPasswordSizeJet4, "password");
    std::u16string chars;
    bool any = false;
    for (size_t i = 0; i + 1 < pw.size(); i += 2) {
        const uint8_t lo = pw.u8(i) ^ mask[i % 4];
        const uint8_t hi = pw.u8(i + 1) ^ mask[(i + 1) % 4];
        if (lo | hi)
            any = true;
        chars.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    if (any) {
        const auto nul = chars.find(u'\0');
        if (nul != std::u16string::npos)
            chars.resize(nul);
        h.password = utf16ToUtf8(chars);
        h.hasPassword = !h.password.empty();
    }
    return h;
}

} // namespace jet
