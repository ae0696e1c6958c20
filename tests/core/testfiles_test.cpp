/*
 * Checks the whole size CanonicalWav builds: 44 header bytes plus 8 sample bytes make 52.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

TEST(TestFiles, CanonicalWavHasFortyFourByteHeader) {
    auto wav = tsln::test::CanonicalWav(2, 44100, 16, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(wav.size(), 52u);
}
