#pragma once
// One long input encoded by several coders at once, joined into one MP3 stream that decodes as if
// one coder had made it.
//
// The input is cut at frame boundaries into segments; each segment is encoded by its own stream in
// a worker thread, starting some frames early so that the filter bank and the psychoacoustic model
// have settled, and running some frames past its end so that the join can be placed where it fits.
// Joins keep every frame as its coder made it: a frame may take part of its main data from the
// frames before it (the bit reservoir), so at a join the bytes the first frame of the later segment
// takes from before itself are copied into the room the earlier segment's last frame left free. A
// join is placed on a frame where both coders chose the same window shapes and that room exists;
// where none in the window has it, the earlier frame is widened to the next bitrate that makes
// room. The stream's information frame then gets the joined stream's frame and byte counts, seek
// table and checksums, so gapless decoders return exactly the input's samples.
#include "core/decode/AudioSource.h"
#include "core/encode/ChunkInterface.h"
#include "core/loudness/Loudness.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Splitting gains from a few seconds of input on (1.6 times at 5 s on two cores, 1.8 at 20 s),
// but a file this short takes under half a second on one core: the time saved below it is too
// little to be worth a stream that is not the one coder's.
inline constexpr double kSplitMinimumSeconds = 20.0;

// Cores the next file of a batch gets: more than one only with splitting on and fewer files
// waiting (this one included) than cores free, which they then share.
unsigned SplitCoresFor(bool splitLong, unsigned freeCores, size_t filesWaiting);

// A reader of the input that can start anywhere; every worker thread opens its own. A source
// delivers interleaved floats (Read), or the form the file stores (Form and ReadForm): a file
// then reaches every segment's coder exactly as it reaches one coder, through the same entry and
// without a conversion per sample.
class TSampleSource {
public:
    virtual ~TSampleSource() = default;
    virtual TSampleForm Form() const { return TSampleForm::Float32; }
    // Reads `frames` sample frames from sample frame `first` into `out`, which holds that many
    // frames of Form() values. False on a read error.
    virtual bool ReadForm(uint64_t first, size_t frames, void* out) {
        return Form() == TSampleForm::Float32 && Read(first, frames, static_cast<float*>(out));
    }
    // As ReadForm, as floats at +-1.0 full scale (values beyond it are clamped by the encoder
    // layer); a source of another form need not have it.
    virtual bool Read(uint64_t /*first*/, size_t /*frames*/, float* /*out*/) { return false; }
};

struct TSplitJob {
    TStreamSettings settings{}; // as one coder would get it, InputChannels and InputRate set
    uint64_t inputFrames = 0;   // sample frames of the whole input
    // Called once in every worker thread; throws (file error) when the input cannot be opened.
    std::function<std::unique_ptr<TSampleSource>()> openSource;
    int output = -1;        // written from its current end: what lies before (a tag) stays
    std::string outputName; // the file `output` becomes, for messages
    int64_t audioStart = 0; // where the stream begins in the file, after any tag
    // An open stream of the same configuration to learn the output format from (starting a
    // stream costs as much as encoding a few frames); 0 opens one for that.
    HBE_STREAM formatFrom = 0;
    unsigned threads = 2;
    uint32_t segmentFrames = 0; // MPEG frames per segment; 0 chooses from the length
    const std::atomic<bool>* cancel = nullptr;
    // Both are called on the calling thread only, while the workers run.
    std::function<void(uint16_t percent)> onProgress;
    std::function<void()> processEvents;
    // When set, gets one meter per segment, each fed the stretch of input that segment keeps, so
    // the overlaps the coders share are heard once and the meters together hear the whole input.
    std::vector<std::unique_ptr<TLoudnessMeter>>* meters = nullptr;
};

struct TSplitStats {
    uint32_t segments = 0;
    uint32_t widened = 0;         // joins that needed a wider frame for the reservoir
    uint32_t shapeMismatches = 0; // joins where the two coders' window shapes differed
    uint64_t frames = 0;          // audio frames written (the information frame not counted)
};

enum class TSplitOutcome {
    Done,
    Cancelled,
    NotSplit, // too short for two segments, or rates without common frame boundaries; nothing
              // written
};

// Encodes the job into job.output. Throws ELameError (and what openSource throws) on failure;
// the caller owns the output file and removes it then.
TSplitOutcome SplitEncode(const TSplitJob& job, TSplitStats* stats = nullptr);
