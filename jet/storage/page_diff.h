// The parts of a page a change alters: the runs of bytes where the page's
// image before the change and after it differ. The page writer journals
// and writes only these (journal.h, page_writer.h).
//
// Invariants: the ranges come in order, none empty, none overlapping, two
// of them more than 32 equal bytes apart; every byte outside them is the
// same in both images. differingRanges() (with the processor's vector
// instructions where it has them) and differingRangesPortable() give the
// same ranges for the same images, so what is journalled does not depend on
// the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jet {

//! The bytes [begin, end) of a page.
struct ByteRange {
    uint32_t begin = 0;
    uint32_t end = 0;
};

//! Appends to `out` the runs of bytes where two images of n bytes differ, in
//! order; a run may take in a few equal bytes (as far as the next block of
//! 16 bytes and across short equal stretches), every byte outside the runs
//! is the same in both.
void differingRanges(const uint8_t* before, const uint8_t* after, size_t n, std::vector<ByteRange>& out);
//! The same ranges, found without the processor's vector instructions (for
//! tests of the two against each other).
void differingRangesPortable(const uint8_t* before, const uint8_t* after, size_t n, std::vector<ByteRange>& out);

} // namespace jet
