#include "FuzzFile.h"
#include "core/identify/MpegHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMpegHeader m;
    m.Load(WriteFuzzInput(data, size));
    const bool valid = m.IsValidAudio();
    const uint16_t rate = m.BitRate();
    const double duration = m.Duration();
    if (std::isnan(duration)) std::abort();
    if (valid && (!m.Frame.Found || rate < 8 || rate > 448 || duration < 0.1)) std::abort();
    if (m.Frame.Found && (m.Frame.Position < 0 || m.Frame.Position > 1729)) std::abort();

    // The block search on its own, as the reader runs it on a block read from the file.
    TMpegHeader::Block block{};
    std::copy_n(data, std::min(size, block.size()), block.begin());
    VBRData vbr;
    const FrameInfo f = TMpegHeader::SearchFirstFrame(block, vbr);
    if (f.Found) TMpegHeader::SearchEncoderText(block, f.Length);
    return 0;
}
