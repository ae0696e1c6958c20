#include "core/encode/SplitEncoder.h"

#include "core/Errors.h"
#include "core/encode/Mp3Frames.h"
#include "core/encode/VectorState.h"
#include "core/io/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Frames a segment's coder runs before its first kept frame. The filter bank needs under one
// frame; the attack detection and masking history a few granules; ten leave a wide margin.
constexpr uint32_t kPreRoll = 10;
// Frames after the nominal boundary among which the join may be placed.
constexpr uint32_t kJoinWindow = 8;
// Frames the earlier coder runs past the last possible join, so that its frames up to the join
// never see the end of its input (lookahead of the attack detection and the MDCT overlap).
constexpr uint32_t kPostRoll = kJoinWindow + 4;

struct Frame {
    uint64_t offset = 0; // in the segment's bytes
    TMp3Frame info;
};

struct Segment {
    uint64_t firstFrame = 0; // global index of frames[0]
    std::vector<uint8_t> bytes;
    std::vector<Frame> frames;
    std::vector<uint8_t> tagFrame; // the information frame this coder began with
    std::vector<uint8_t> finalTag; // last segment: its coder's finished information frame
    size_t from = 0;               // first frame not yet written (index into frames)

    const Frame* At(uint64_t global) const {
        if (global < firstFrame || global - firstFrame >= frames.size()) return nullptr;
        return &frames[global - firstFrame];
    }
};

struct Plan {
    uint32_t outRate = 0;
    uint32_t frameSamples = 0;
    uint32_t preRoll = kPreRoll;
    std::vector<uint64_t> bounds; // first global frame of each segment; bounds[0] = 0
    std::vector<uint64_t> inStart, inEnd;
    // The input each segment's loudness meter hears, and measures from meterFrom (see
    // MeterBounds).
    std::vector<uint64_t> settleFrom, meterFrom, meterTo;
    uint64_t totalWork = 0;
};

class StreamGuard {
public:
    explicit StreamGuard(HBE_STREAM s) : s_(s) {}
    ~StreamGuard() { beCloseStream(s_); }
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;

private:
    HBE_STREAM s_;
};

[[noreturn]] void JoinFailure(const char* what) {
    throw ELameError(std::string("Split encoding failed: ") + what);
}

// The meters of a split file must together give the gating blocks one meter of the whole file
// would: 400 ms blocks every 100 ms, counted from the first sample. Meter k hands over to meter
// k+1 at a 100 ms mark s inside the segments' overlap; meter k hears up to s, so its last block
// ends there, and meter k+1 starts 300 ms before s, so its first block ends 100 ms after s: every
// block is measured exactly once. (The 300 ms are heard twice, which a peak does not mind.) Meter
// k+1 also hears the 100 ms before those without measuring them: its filters start from silence,
// and that settles them to where the whole file's meter has them. Where the overlap is too short
// for the settling, the meters still meet at s; where it is too short for that, they meet at the
// segment boundary and the few blocks across it are lost.
void MeterBounds(Plan& p, const TSplitJob& job) {
    const uint64_t rate = job.settings.InputRate;
    const uint64_t h = (rate + 5) / 10; // the meter's 100 ms
    const size_t count = p.bounds.size();
    std::vector<uint64_t> handover(count + 1, 0), lead(count, 0), settle(count, 0);
    handover[count] = job.inputFrames;
    const auto mark = [h](uint64_t v) { return (v + h - 1) / h * h; };
    for (size_t k = 1; k < count; ++k) {
        handover[k] = p.bounds[k] * p.frameSamples * rate / p.outRate;
        for (const uint64_t before : {4 * h, 3 * h}) {
            const uint64_t s = mark(p.inStart[k] + before);
            if (s <= p.inEnd[k - 1] && s > handover[k - 1] + 3 * h) {
                handover[k] = s;
                lead[k] = 3 * h;
                settle[k] = before - 3 * h;
                break;
            }
        }
    }
    for (size_t k = 0; k < count; ++k) {
        p.settleFrom.push_back(handover[k] - lead[k] - settle[k]);
        p.meterFrom.push_back(handover[k] - lead[k]);
        p.meterTo.push_back(handover[k + 1]);
    }
}

// --- the plan --------------------------------------------------------------------------------

std::optional<Plan> MakePlan(const TSplitJob& job) {
    HBE_STREAM probe = job.formatFrom;
    std::optional<StreamGuard> guard;
    if (!probe) {
        uint32_t perChunk = 0, bufferSize = 0;
        if (const BE_ERR e = beInitStreamWith(job.settings, &perChunk, &bufferSize, &probe))
            throw ELameError("beInitStream failed " + std::to_string(e));
        guard.emplace(probe);
    }
    Plan p;
    uint32_t delay = 0;
    if (beStreamFormat(probe, &p.outRate, &p.frameSamples, &delay) != BE_OK || p.outRate == 0 ||
        p.frameSamples == 0)
        return std::nullopt;
    const uint64_t inRate = job.settings.InputRate;
    const uint64_t F = p.frameSamples;
    // A boundary must fall on a whole input sample as well as on a frame: every `step` frames.
    const uint64_t step = p.outRate / std::gcd(uint64_t(p.outRate), F * inRate);
    const uint64_t outSamples = job.inputFrames * p.outRate / inRate;
    const uint64_t total = (outSamples + delay + F - 1) / F; // frames of the sound itself
    auto roundUp = [step](uint64_t v) { return (v + step - 1) / step * step; };
    p.preRoll = static_cast<uint32_t>(roundUp(kPreRoll));
    const uint64_t minimum = roundUp(p.preRoll + kPostRoll + kJoinWindow);
    uint64_t seg = job.segmentFrames;
    uint64_t count = 0;
    if (seg) {
        seg = std::max(roundUp(seg), minimum);
        count = total / seg; // the last segment takes the rest
    } else {
        // Starting a coder costs as much as a few dozen frames and every segment encodes 22
        // frames twice, so segments are long: at most a minute or so, and as few as give every
        // thread the same number. A file of a few minutes is then one segment per thread (more
        // would cost a tenth of the gain), and a long one has so many that a thread the machine
        // slows down hands its share to the others.
        const uint64_t threads = std::max(job.threads, 1u);
        count = threads * std::max<uint64_t>((total + threads * 2600 - 1) / (threads * 2600), 1);
        seg = std::max(roundUp((total + count - 1) / count), minimum);
        while (count > 1 && (count - 1) * seg + minimum > total)
            --count;
    }
    if (count < 2 || job.threads < 2) return std::nullopt;
    auto inputAt = [&](uint64_t frame) { return frame * F * inRate / p.outRate; };
    for (uint64_t k = 0; k < count; ++k)
        p.bounds.push_back(k * seg);
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t start = k == 0 ? 0 : inputAt(p.bounds[k] - p.preRoll);
        uint64_t end = job.inputFrames;
        if (k + 1 < count) {
            const uint64_t stop = p.bounds[k + 1] + kPostRoll;
            end = std::min(end, (stop * F * inRate + p.outRate - 1) / p.outRate);
        }
        p.inStart.push_back(start);
        p.inEnd.push_back(end);
        p.totalWork += end - start;
    }
    MeterBounds(p, job);
    return p;
}

// --- one segment -----------------------------------------------------------------------------

// The frame a coder writes first to keep the information frame's place: no sound in it, all zero
// after the header (or already the information frame itself).
bool IsPlaceholder(const uint8_t* p, const TMp3Frame& f) {
    const uint32_t from = 4 + (f.crc ? 2 : 0);
    return InfoTagAt(p, f) || std::all_of(p + from, p + f.size, [](uint8_t b) { return b == 0; });
}

BE_ERR EncodeChunkAs(HBE_STREAM stream, TSampleForm form, size_t values, const void* in,
                     uint8_t* out, uint32_t* produced) {
    const auto n = static_cast<uint32_t>(values);
    switch (form) {
    case TSampleForm::Int16:
        return beEncodeChunk(stream, n, static_cast<const int16_t*>(in), out, produced);
    case TSampleForm::Int32:
        return beEncodeChunkInt(stream, n, static_cast<const int32_t*>(in), out, produced);
    case TSampleForm::Float32:
        return beEncodeChunkFloat(stream, n, static_cast<const float*>(in), out, produced);
    }
    return BE_ERR_ARGUMENT;
}

std::unique_ptr<Segment> EncodeSegment(const TSplitJob& job, const Plan& plan, size_t k,
                                       TSampleSource& source, std::atomic<uint64_t>& done,
                                       const std::atomic<bool>& stop, TLoudnessMeter* meter) {
    auto seg = std::make_unique<Segment>();
    uint32_t perChunk = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    if (const BE_ERR e = beInitStreamWith(job.settings, &perChunk, &bufferSize, &stream))
        throw ELameError("beInitStream failed " + std::to_string(e));
    StreamGuard guard(stream);
    const size_t channels = job.settings.InputChannels ? job.settings.InputChannels : 2;
    const TSampleForm form = source.Form();
    // As many frames per call as one coder passes: the layer takes `perChunk` per channel.
    const size_t perCall = perChunk;
    std::vector<std::byte> pcm(perCall * channels * SampleFormBytes(form));
    std::vector<uint8_t> out(bufferSize);
    seg->bytes.reserve(size_t(plan.inEnd[k] - plan.inStart[k]) / 4);
    for (uint64_t pos = plan.inStart[k]; pos < plan.inEnd[k];) {
        if (stop.load(std::memory_order_relaxed)) return nullptr;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(perCall, plan.inEnd[k] - pos));
        if (!source.ReadForm(pos, n, pcm.data())) throw ELameError("Read Error");
        if (meter) {
            const auto at = [&](uint64_t frame) {
                return pcm.data() + (frame - pos) * channels * SampleFormBytes(form);
            };
            const uint64_t settle = std::max(pos, plan.settleFrom[k]);
            const uint64_t from = std::max(pos, plan.meterFrom[k]);
            const uint64_t to = std::min(pos + n, plan.meterTo[k]);
            if (settle < std::min(from, pos + n))
                meter->Prime(form, at(settle), size_t(std::min(from, pos + n) - settle));
            if (from < to) meter->Add(form, at(from), size_t(to - from));
        }
        // The read ran code of the platform's (vector copies): give the coder a clean state.
        ClearUpperVectorState();
        uint32_t produced = 0;
        if (const BE_ERR e =
                EncodeChunkAs(stream, form, n * channels, pcm.data(), out.data(), &produced))
            throw ELameError("beEncodeChunk failed " + std::to_string(e));
        seg->bytes.insert(seg->bytes.end(), out.begin(), out.begin() + produced);
        pos += n;
        done.fetch_add(n, std::memory_order_relaxed);
    }
    uint32_t produced = 0;
    if (beDeinitStream(stream, out.data(), &produced) != BE_OK)
        throw ELameError("beEncodeChunk failed " + std::to_string(BE_ERR_ENCODER));
    seg->bytes.insert(seg->bytes.end(), out.begin(), out.begin() + produced);
    if (job.settings.WriteVBRHeader && k + 1 == plan.bounds.size()) {
        uint32_t size = 0;
        if (beInfoTagFrame(stream, out.data(), bufferSize, &size) == BE_OK)
            seg->finalTag.assign(out.begin(), out.begin() + size);
    }

    // The frames, numbered on the whole stream's grid: this coder's first frame is the one its
    // input starts at.
    seg->firstFrame = k == 0 ? 0 : plan.bounds[k] - plan.preRoll;
    uint64_t at = 0;
    bool first = true;
    while (at < seg->bytes.size()) {
        Frame f;
        f.offset = at;
        if (!ParseMp3Frame(seg->bytes.data() + at, seg->bytes.size() - at, f.info))
            JoinFailure("the encoder wrote a frame that cannot be read");
        if (first && job.settings.WriteVBRHeader && IsPlaceholder(seg->bytes.data() + at, f.info)) {
            seg->tagFrame.assign(seg->bytes.begin() + long(at),
                                 seg->bytes.begin() + long(at + f.info.size));
        } else {
            seg->frames.push_back(f);
        }
        first = false;
        at += f.info.size;
    }
    const uint64_t needed = k + 1 < plan.bounds.size() ? plan.bounds[k + 1] + kJoinWindow + 1 : 0;
    if (seg->firstFrame + seg->frames.size() < needed)
        JoinFailure("a segment ended before its join");
    if (k > 0) seg->from = plan.preRoll; // pre-roll frames are never written
    return seg;
}

// --- joining ---------------------------------------------------------------------------------

// The positions (in seg.bytes) of the last n payload bytes before frame index `before`, in stream
// order; empty when the frames from index `limit` on do not hold that many.
std::vector<uint64_t> TailPositions(const Segment& seg, size_t before, size_t limit, uint32_t n) {
    std::vector<uint64_t> pos;
    pos.reserve(n);
    for (size_t i = before; i > limit && pos.size() < n;) {
        --i;
        const Frame& f = seg.frames[i];
        for (uint64_t b = f.offset + f.info.size;
             b > f.offset + f.info.payloadAt && pos.size() < n;)
            pos.push_back(--b);
    }
    if (pos.size() < n) return {};
    std::reverse(pos.begin(), pos.end());
    return pos;
}

bool SameShapes(const TMp3Frame& a, const TMp3Frame& b) {
    if (a.channels != b.channels || a.granules != b.granules) return false;
    const int g = a.granules - 1;
    for (int ch = 0; ch < a.channels; ++ch)
        if (a.blockType[g][ch] != b.blockType[g][ch]) return false;
    return true;
}

// Chooses the join between prev and cur (cur's first kept frame), makes the reservoir bytes cur's
// first kept frame reaches back for available in prev's last kept frames, and cuts both there.
void Join(Segment& prev, Segment& cur, uint64_t boundary, TSplitStats& stats) {
    struct Candidate {
        uint64_t j;
        bool shapes;
        int64_t deficit;
    };
    std::vector<Candidate> candidates;
    for (uint64_t j = boundary; j <= boundary + kJoinWindow; ++j) {
        const Frame* last = prev.At(j - 1);
        const Frame* lastInCur = cur.At(j - 1);
        const Frame* next = cur.At(j);
        if (!last || !lastInCur || !next || j - 1 - prev.firstFrame < prev.from) continue;
        candidates.push_back({j, SameShapes(last->info, lastInCur->info),
                              int64_t(next->info.mainDataBegin) - last->info.FreeAtEnd()});
    }
    if (candidates.empty()) JoinFailure("no frame to join at");
    auto pick = [&](auto&& ok) -> const Candidate* {
        for (const Candidate& c : candidates)
            if (ok(c)) return &c;
        return nullptr;
    };
    const Candidate* c = pick([](const Candidate& c) { return c.shapes && c.deficit <= 0; });
    if (!c) c = pick([](const Candidate& c) { return c.deficit <= 0; });
    uint8_t widenTo = 0;
    if (!c) {
        // No room anywhere in the window: widen the earlier coder's frame before the join to the
        // lowest bitrate that makes the room (a few hundred bytes once in a while).
        auto widening = [&](const Candidate& cand) -> uint8_t {
            const TMp3Frame& f = prev.At(cand.j - 1)->info;
            for (uint8_t b = static_cast<uint8_t>(f.bitrateIndex + 1); b < 15; ++b)
                if (int64_t(Mp3FrameSizeAt(f, b)) - int64_t(f.size) >= cand.deficit) return b;
            return 0;
        };
        for (bool wantShapes : {true, false}) {
            for (const Candidate& cand : candidates) {
                if (c || (wantShapes && !cand.shapes)) continue;
                if (const uint8_t b = widening(cand)) {
                    c = &cand;
                    widenTo = b;
                }
            }
        }
        if (!c) JoinFailure("no room for the bit reservoir at a join");
    }
    if (!c->shapes) ++stats.shapeMismatches;

    const size_t lastIdx = size_t(c->j - 1 - prev.firstFrame);
    const size_t nextIdx = size_t(c->j - cur.firstFrame);
    Frame& last = prev.frames[lastIdx];
    // Frames after the join are never written from prev: cut them off.
    prev.bytes.resize(last.offset + last.info.size);
    prev.frames.resize(lastIdx + 1);
    if (widenTo) {
        ++stats.widened;
        const uint32_t newSize = Mp3FrameSizeAt(last.info, widenTo);
        prev.bytes.resize(last.offset + newSize, 0);
        SetMp3Bitrate(prev.bytes.data() + last.offset, last.info, widenTo);
        if (!ParseMp3Frame(prev.bytes.data() + last.offset, newSize, last.info))
            JoinFailure("a widened frame cannot be read");
    }
    // Clear what prev's own next frame had put after its last kept frame's main data, then copy
    // in what cur's first kept frame takes from before itself.
    const auto room = static_cast<uint32_t>(std::max<int64_t>(last.info.FreeAtEnd(), 0));
    const uint32_t need = cur.frames[nextIdx].info.mainDataBegin;
    const std::vector<uint64_t> dst = TailPositions(prev, lastIdx + 1, prev.from, room);
    const std::vector<uint64_t> src = TailPositions(cur, nextIdx, 0, need);
    if (dst.size() != room || src.size() != need || need > room)
        JoinFailure("the bit reservoir does not fit a join");
    for (uint64_t p : dst)
        prev.bytes[p] = 0;
    for (uint32_t i = 0; i < need; ++i)
        prev.bytes[dst[room - need + i]] = cur.bytes[src[i]];
    cur.from = nextIdx;
}

// Byte positions of frames sampled along the stream, thinned as it grows, for the seek table.
class SeekPoints {
public:
    void Add(uint64_t frame, uint64_t musicOffset) {
        if (frame % stride_) return;
        points_.push_back({frame, musicOffset});
        if (points_.size() >= 4096) {
            std::erase_if(points_, [this](const auto& p) { return p.first % (2 * stride_) != 0; });
            stride_ *= 2;
        }
    }
    std::array<uint8_t, 100> Toc(uint64_t frames, uint64_t musicBytes) const {
        std::array<uint8_t, 100> toc{};
        for (size_t i = 0; i < 100 && musicBytes && !points_.empty(); ++i) {
            const double target = double(frames) * double(i) / 100.0;
            auto it = std::upper_bound(points_.begin(), points_.end(), target,
                                       [](double t, const auto& p) { return t < double(p.first); });
            const auto& a = *std::prev(it); // the first point is frame 0, never after target
            double offset = double(a.second);
            if (it != points_.end() && it->first > a.first)
                offset += (target - double(a.first)) / double(it->first - a.first) *
                          double(it->second - a.second);
            toc[i] = static_cast<uint8_t>(std::min(255.0, 256.0 * offset / double(musicBytes)));
        }
        return toc;
    }

private:
    uint64_t stride_ = 1;
    std::vector<std::pair<uint64_t, uint64_t>> points_;
};

// Frames go out in blocks: a write per frame would cost a system call every 26 ms of sound.
class Writer {
public:
    Writer(int fd, const std::string& name) : fd_(fd), name_(name) { pending_.reserve(kBlock); }
    void Put(const uint8_t* p, size_t n, bool music = true) {
        if (pending_.size() + n > kBlock) Flush();
        pending_.insert(pending_.end(), p, p + n);
        if (music) {
            musicCrc_ = LameCrc16(musicCrc_, p, n);
            musicBytes_ += n;
        }
        bytes_ += n;
    }
    void Flush() {
        size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t w = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw ELameError(FailureText("Write Error", name_, errno));
            }
            done += size_t(w);
        }
        pending_.clear();
    }
    void Frames(const Segment& s, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            seek_.Add(frames_++, musicBytes_);
            const Frame& f = s.frames[i];
            Put(s.bytes.data() + f.offset, f.info.size);
        }
    }
    uint64_t frames() const { return frames_; }
    uint64_t bytes() const { return bytes_; }
    uint16_t musicCrc() const { return musicCrc_; }
    std::array<uint8_t, 100> Toc() const { return seek_.Toc(frames_, musicBytes_); }

private:
    static constexpr size_t kBlock = 256 * 1024;
    int fd_;
    std::vector<uint8_t> pending_;
    std::string name_;
    uint64_t frames_ = 0, bytes_ = 0, musicBytes_ = 0;
    uint16_t musicCrc_ = 0;
    SeekPoints seek_;
};

} // namespace

unsigned SplitCoresFor(bool splitLong, unsigned freeCores, size_t filesWaiting) {
    if (!splitLong || filesWaiting == 0 || filesWaiting >= freeCores) return 1;
    return static_cast<unsigned>(freeCores / filesWaiting);
}

TSplitOutcome SplitEncode(const TSplitJob& job, TSplitStats* statsOut) {
    const std::optional<Plan> planned = MakePlan(job);
    if (!planned) return TSplitOutcome::NotSplit;
    const Plan& plan = *planned;
    const size_t count = plan.bounds.size();
    const unsigned threads = std::min<unsigned>(job.threads, static_cast<unsigned>(count));
    // Segments finished but not yet joined wait in memory; this many at most.
    const size_t window = threads + 1;

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Segment>> ready(count);
    size_t next = 0;   // next segment to hand out
    size_t joined = 0; // segments written or being written
    std::exception_ptr failure;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> done{0};

    if (job.meters) {
        job.meters->clear();
        const unsigned channels = job.settings.InputChannels ? job.settings.InputChannels : 2;
        for (size_t k = 0; k < count; ++k)
            job.meters->push_back(
                std::make_unique<TLoudnessMeter>(channels, job.settings.InputRate));
    }
    auto worker = [&] {
        try {
            std::unique_ptr<TSampleSource> source = job.openSource();
            if (!source) throw ELameError("Read Error");
            for (;;) {
                size_t k;
                {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return stop || next >= count || next < joined + window; });
                    if (stop || next >= count) return;
                    k = next++;
                }
                TLoudnessMeter* meter = job.meters ? (*job.meters)[k].get() : nullptr;
                auto seg = EncodeSegment(job, plan, k, *source, done, stop, meter);
                std::lock_guard lock(m);
                if (!seg) return;
                ready[k] = std::move(seg);
                cv.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(m);
            if (!failure) failure = std::current_exception();
            stop = true;
            cv.notify_all();
        }
    };

    struct Pool {
        std::vector<std::thread> threads;
        std::atomic<bool>& stop;
        std::condition_variable& cv;
        std::mutex& m;
        ~Pool() {
            {
                std::lock_guard lock(m);
                stop = true;
            }
            cv.notify_all();
            for (std::thread& t : threads)
                t.join();
        }
    } pool{{}, stop, cv, m};
    for (unsigned i = 0; i < threads; ++i)
        pool.threads.emplace_back(worker);

    TSplitStats stats;
    stats.segments = static_cast<uint32_t>(count);
    Writer out(job.output, job.outputName);
    std::unique_ptr<Segment> prev;
    std::vector<uint8_t> finalTag;
    uint64_t tagSize = 0;
    int lastPercent = -1;
    auto cancelled = [&] { return job.cancel && job.cancel->load(std::memory_order_relaxed); };
    for (size_t k = 0; k < count; ++k) {
        std::unique_ptr<Segment> cur;
        for (;;) {
            {
                std::unique_lock lock(m);
                cv.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return ready[k] != nullptr || failure != nullptr; });
                if (failure) std::rethrow_exception(failure);
                if (ready[k]) {
                    cur = std::move(ready[k]);
                    ++joined;
                    cv.notify_all();
                }
            }
            const auto percent = static_cast<int>(std::min<uint64_t>(
                99, done.load(std::memory_order_relaxed) * 100 / plan.totalWork));
            if (percent != lastPercent && job.onProgress) {
                lastPercent = percent;
                job.onProgress(static_cast<uint16_t>(percent));
            }
            if (job.processEvents) job.processEvents();
            if (cancelled()) return TSplitOutcome::Cancelled;
            if (cur) break;
        }
        if (k == 0) {
            // The first coder's own information frame holds the place until the counts are
            // known. The engine writes none where the frame is too small to hold it.
            if (!cur->tagFrame.empty()) {
                tagSize = cur->tagFrame.size();
                out.Put(cur->tagFrame.data(), cur->tagFrame.size(), false);
            }
        } else {
            Join(*prev, *cur, plan.bounds[k], stats);
            out.Frames(*prev, prev->from, prev->frames.size());
        }
        if (k + 1 == count) finalTag = std::move(cur->finalTag);
        prev = std::move(cur);
    }
    out.Frames(*prev, prev->from, prev->frames.size());
    out.Flush();
    stats.frames = out.frames();

    if (tagSize) {
        // The last coder's information frame carries the true padding (its grid is the stream's);
        // the counts, seek table and checksums become the joined stream's.
        TMp3Frame tag;
        if (finalTag.size() != tagSize || !ParseMp3Frame(finalTag.data(), finalTag.size(), tag))
            JoinFailure("the information frame does not fit its place");
        TStreamSummary summary;
        summary.frames = static_cast<uint32_t>(out.frames());
        summary.bytes = static_cast<uint32_t>(out.bytes());
        summary.musicCrc = out.musicCrc();
        summary.toc = out.Toc();
        if (!PatchInfoTag(finalTag.data(), tag, summary))
            JoinFailure("the information frame cannot be completed");
        errno = 0;
        if (::pwrite(job.output, finalTag.data(), finalTag.size(), job.audioStart) !=
            static_cast<ssize_t>(finalTag.size()))
            throw ELameError(FailureText("Write error", job.outputName, errno ? errno : ENOSPC));
    }
    if (job.onProgress) job.onProgress(100);
    if (statsOut) *statsOut = stats;
    return TSplitOutcome::Done;
}
