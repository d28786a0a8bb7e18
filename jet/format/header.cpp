// Reading page 0 of a Jet 4 file, and making one for a new file (layout in
// header.h).
#include "jet/format/header.h"

#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/base/text.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace jet {

namespace {

// The constant run at the start of the masked region, the version field
// after it and the pattern at the end of the page of a new database.
constexpr uint8_t kHeaderConstantRun[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                          0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
constexpr size_t kHeaderVersionFieldOffset = 0x98;
constexpr uint8_t kHeaderVersionField[] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
constexpr size_t kHeaderPatternOffset = 0xE00;
constexpr uint8_t kHeaderPatternByte = 0x01;
constexpr uint8_t kHeaderPageFlag = 0x01; // byte 1

// The password mask: the low 32 bits of the creation date's integer part,
// repeated; 0 when the date has no such part.
uint32_t passwordMask(double creationDate)
{
    const double day = std::floor(creationDate);
    if (!std::isfinite(day) || day < -2147483648.0 || day > 2147483647.0)
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(day));
}

// XORs the password field (unmasked page) with the mask, in place.
void togglePasswordMask(ByteWriter& page, uint32_t mask)
{
    uint8_t maskBytes[4];
    le::put32(maskBytes, mask);
    page.require(format::kHeaderPasswordOffset, format::kHeaderPasswordSizeJet4, "password");
    uint8_t* field = page.data() + format::kHeaderPasswordOffset;
    for (size_t i = 0; i < format::kHeaderPasswordSizeJet4; ++i)
        field[i] ^= maskBytes[i % 4];
}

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
    ByteWriter unmasked(page, ByteOrigin{&path, 0, true});
    togglePasswordMask(unmasked, passwordMask(h.creationDate));
    ByteReader pw = r.sub(format::kHeaderPasswordOffset, format::kHeaderPasswordSizeJet4, "password");
    std::u16string chars;
    bool any = false;
    for (size_t i = 0; i + 1 < pw.size(); i += 2) {
        const uint16_t unit = pw.u16(i, "password character");
        any = any || unit != 0;
        chars.push_back(static_cast<char16_t>(unit));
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

std::vector<uint8_t> newHeaderPage(uint32_t pageSize, double creationDate, uint16_t codePage, uint16_t sortOrder)
{
    std::vector<uint8_t> page(pageSize, 0);
    ByteWriter out(page, {});
    out.u8(0, format::kPageDatabaseHeader, "page type");
    out.u8(1, kHeaderPageFlag, "page flag");
    out.bytes(format::kHeaderEngineNameOffset,
              {reinterpret_cast<const uint8_t*>(format::kEngineNameJet), format::kHeaderEngineNameSize}, "engine name");
    out.u8(format::kHeaderVersionOffset, format::kVersionJet4, "version");
    out.bytes(format::kHeaderMaskedOffset, kHeaderConstantRun, "constant run");
    out.u16(format::kHeaderCodePageOffset, codePage, "code page");
    // No password: the field holds the mask alone.
    togglePasswordMask(out, passwordMask(creationDate));
    out.u16(format::kHeaderSortOrderOffset, sortOrder, "sort order");
    out.u64(format::kHeaderCreationDateOffset, std::bit_cast<uint64_t>(creationDate), "creation date");
    toggleHeaderMask(page.data(), page.size());
    out.bytes(kHeaderVersionFieldOffset, kHeaderVersionField, "version field");
    out.u8(kHeaderPatternOffset, kHeaderPatternByte, "pattern");
    for (size_t i = kHeaderPatternOffset + 1; i < pageSize; i += 2)
        out.u8(i, kHeaderPatternByte, "pattern");
    return page;
}

} // namespace jet
