/*
 * Pins how a byte count is turned into a short text and how the size of a path on disk is looked
 * up. Units step up at powers of 1024, and hundredths are cut off, so 1048575 stays 1023.99KB.
 */
#include "core/io/FileSize.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace tsln::test;

TEST(FileSizeText, TruncatedHundredthsAndUnits) {
    const struct {
        int64_t size;
        const char* text;
    } cases[] = {
        {0, "0Bytes"},
        {1, "1Bytes"},
        {1023, "1023Bytes"},
        {1024, "1.00KB"},
        {1100, "1.07KB"},
        {1536, "1.50KB"},
        {1034, "1.00KB"}, // 1.0097: truncated, not rounded
        {1048575, "1023.99KB"},
        {1048576, "1.00MB"},
        {5 * 1048576, "5.00MB"},
        {1073741823, "1023.99MB"},
        {1073741824, "1.00GB"},
        {2684354560, "2.50GB"},
        {int64_t(5) << 40, "5120.00GB"},
        {INT64_MAX, "8589934591.99GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSizeText(c.size), c.text) << c.size;
}

TEST(FindFileSize, SizesOfEntries) {
    TempDir dir;
    WriteFile(dir / "f", std::vector<uint8_t>(1100));
    WriteFile(dir / "big", {});
    // 5 GiB needs more than 32 bits; a size cut to that width would come out as 1 GiB.
    std::filesystem::resize_file(dir / "big", 5ull << 30); // sparse
    EXPECT_EQ(FindFileSize((dir / "f").string()), 1100u);
    EXPECT_EQ(FindFileSize((dir / "big").string()), 5ull << 30);
    EXPECT_EQ(FindFileSize((dir / "missing").string()), 0u);
    // A folder, a missing path and an empty name give 0, just as an empty file would.
    EXPECT_EQ(FindFileSize(dir.path().string()), 0u);
    EXPECT_EQ(FindFileSize(""), 0u);
}
