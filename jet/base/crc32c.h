// CRC-32C (Castagnoli, the reflected polynomial 0x82F63B78): the checksum
// of the rollback journal's header and records (storage/journal.cpp).
//
// Invariants: crc32c() and crc32cPortable() give the same value for the
// same bytes, the standard one (0xE3069283 for "123456789"); a checksum
// taken in pieces, each continuing from the one before, is the checksum of
// the whole. The journal's format rests on both: a journal written with the
// processor's instruction is read back without it, and the other way round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

//! CRC-32C of a byte range, continuing from `crc`: with the processor's
//! instruction where there is one, else in software.
uint32_t crc32c(const uint8_t* data, size_t n, uint32_t crc = 0);
//! The same, always in software (for tests of the two against each other).
uint32_t crc32cPortable(const uint8_t* data, size_t n, uint32_t crc = 0);

} // namespace jet
