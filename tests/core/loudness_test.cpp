// Loudness and ReplayGain: generated signals of known loudness, measured through our meters and by
// libebur128 directly, and the values written into the MP3s the coder makes.
#include "core/batch/ConversionRun.h"
#include "core/batch/RunReport.h"
#include "core/encode/Mp3Encoder.h"
#include "core/encode/Mp3Frames.h"
#include "core/loudness/AppliedGain.h"
#include "core/loudness/Loudness.h"
#include "core/loudness/TruePeak.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/TagData.h"
#include "support/BadInputs.h"
#include "support/Mp3Decode.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace tsln::test;

namespace {

// Interleaved stereo: a 1 kHz sine whose level (dBFS, peak) may change every `stepSeconds`.
std::vector<float> Sine(double seconds, std::vector<double> levels = {-23.0},
                        double stepSeconds = 1e9, uint32_t rate = 48000) {
    const size_t n = size_t(seconds * rate);
    std::vector<float> x(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const size_t step = std::min(levels.size() - 1, size_t(double(i) / rate / stepSeconds));
        const double a = std::pow(10.0, levels[step] / 20.0);
        x[2 * i] = x[2 * i + 1] =
            float(a * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
    }
    return x;
}

double ReferenceLoudness(const std::vector<float>& x, uint32_t rate = 48000) {
    ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I);
    ebur128_add_frames_float(st, x.data(), x.size() / 2);
    double lufs = 0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

std::unique_ptr<TLoudnessMeter> Measure(const std::vector<float>& x, TSampleForm form,
                                        uint32_t rate = 48000) {
    auto m = std::make_unique<TLoudnessMeter>(2, rate);
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    for (float v : x) {
        s16.push_back(int16_t(std::lround(v * 32767.0)));
        s32.push_back(int32_t(std::lround(double(v) * 2147483647.0)));
    }
    const void* p = form == TSampleForm::Int16   ? static_cast<const void*>(s16.data())
                    : form == TSampleForm::Int32 ? static_cast<const void*>(s32.data())
                                                 : static_cast<const void*>(x.data());
    m->Add(form, p, x.size() / 2);
    return m;
}

std::string UserText(const std::filesystem::path& mp3, const std::string& description) {
    for (const auto& [source, fields] : ReadMp3TagReport(mp3.string()))
        for (const auto& [name, value] : fields)
            if (name == "TXXX:" + description) return value;
    return "<none>";
}

} // namespace

TEST(Loudness, StereoSineAtMinus23DbfsMeasuresMinus23LufsInEveryForm) {
    // The first case of EBU Tech 3341.
    const std::vector<float> x = Sine(20.0);
    const double reference = ReferenceLoudness(x);
    EXPECT_NEAR(reference, -23.0, 0.05);
    for (TSampleForm form : {TSampleForm::Int16, TSampleForm::Int32, TSampleForm::Float32}) {
        SCOPED_TRACE(int(form));
        const auto m = Measure(x, form);
        const std::optional<double> lufs = IntegratedLoudness({m.get()});
        ASSERT_TRUE(lufs);
        EXPECT_NEAR(*lufs, reference, 0.01);
        EXPECT_NEAR(m->TruePeak(), std::pow(10.0, -23.0 / 20.0), 0.002);
    }
}

TEST(Loudness, FloatBeyondFullScaleAndNanAreMeasuredAsTheEncoderTakesThem) {
    std::vector<float> x = Sine(5.0, {-6.0});
    std::vector<float> wild = x;
    for (size_t i = 0; i < wild.size(); i += 97)
        wild[i] = std::nanf("");
    wild[10] = 5.0f;
    const auto m = Measure(wild, TSampleForm::Float32);
    const std::optional<double> lufs = IntegratedLoudness({m.get()});
    ASSERT_TRUE(lufs);
    EXPECT_NEAR(*lufs, ReferenceLoudness(x), 0.1);
    EXPECT_LE(m->TruePeak(), 1.6); // clamped to 1.0 before the oversampling, not 5.0
}

namespace {
// Something like music, as loud as `amplitude` times `envelope(t)` (t from 0 to 1): in each
// channel eight tones of random pitch up to 12 kHz and random phase.
template <class Envelope>
std::vector<float> Tones(size_t frames, unsigned channels, double amplitude, Envelope envelope,
                         uint32_t rate = 48000, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> pitch(40.0, 12000.0), phase(0, 2 * std::numbers::pi);
    std::vector<std::pair<double, double>> tones(8 * channels);
    for (auto& [f, p] : tones)
        f = pitch(random), p = phase(random);
    std::vector<float> x(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            double v = 0;
            for (size_t k = 0; k < 8; ++k) {
                const auto& [f, p] = tones[c * 8 + k];
                v += std::sin(2 * std::numbers::pi * f * double(i) / rate + p);
            }
            x[i * channels + c] = float(amplitude * envelope(double(i) / double(frames)) * v / 8);
        }
    return x;
}

double ReferenceTruePeak(const std::vector<float>& x, unsigned channels, uint32_t rate) {
    ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(st, x.data(), x.size() / channels);
    double peak = 0;
    for (unsigned c = 0; c < channels; ++c) {
        double p = 0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    ebur128_destroy(&st);
    return peak;
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}
} // namespace

TEST(TruePeak, SkippingWhatCannotRiseFindsWhatOversamplingEverythingFinds) {
    const uint32_t rate = 48000;
    // At a quarter of the rate with this phase every sample is 3 dB under the crests between them.
    std::vector<float> between(rate * 2);
    for (size_t i = 0; i < rate; ++i)
        between[2 * i] = between[2 * i + 1] =
            float(0.9 * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4));
    const auto swell = [](double t) { return std::sin(std::numbers::pi * t); };
    const auto flat = [](double) { return 1.0; };
    const auto drop = [](double t) { return t < 0.25 ? 1.0 : 0.25; };
    // The interpolator's worst case: the highest frequency with its phase turned over midway
    // reads twice as high as its samples, here above the louder tone before it. Only an exact
    // skip rule finds it.
    std::vector<float> worst(rate / 2 * 2, 0.0f);
    for (size_t i = 0; i < rate / 10; ++i)
        worst[2 * i] = worst[2 * i + 1] =
            float(0.8 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
    const float turn[12] = {-1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1};
    for (size_t k = 0; k < 12; ++k)
        worst[2 * (rate / 5 + 7 + k)] = 0.45f * turn[k];
    struct Case {
        const char* name;
        std::vector<float> x;
        unsigned channels;
        bool skips;     // whether most of it can be left alone
        bool reference; // whether libebur128's interpolator must agree
    };
    const Case cases[] = {
        {"crests between samples", between, 2, false, true},
        {"loud, then 12 dB quieter", Tones(rate * 2, 2, 2.0, drop), 2, true, true},
        {"loud mono", Tones(rate, 1, 2.5, flat), 1, false, true},
        {"three channels swelling", Tones(rate, 3, 2.0, swell), 3, false, true},
        {"worst case after a louder tone", worst, 2, true, false},
        {"silence", std::vector<float>(rate * 2, 0.0f), 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = c.x.size() / c.channels;
        // In pieces of every size, shorter and longer than the interpolator's memory.
        const auto read = [&](auto samples, bool everyStretch) {
            TTruePeak peak(c.channels, everyStretch);
            const size_t pieces[] = {1, 5, 11, 17, 300, 2304};
            for (size_t at = 0, i = 0; at < frames; ++i) {
                const size_t n = std::min(pieces[i % std::size(pieces)], frames - at);
                peak.Add(samples.data() + at * c.channels, n);
                at += n;
            }
            return peak;
        };
        const TTruePeak everything = read(c.x, true), skipping = read(c.x, false);
        EXPECT_EQ(skipping.Peak(), everything.Peak());
        if (c.skips) {
            EXPECT_LT(skipping.Oversampled() * 2, skipping.Stretches());
        }
        // The integer forms find their peaks their own way.
        std::vector<int16_t> s16;
        std::vector<int32_t> s32;
        for (float v : c.x) {
            s16.push_back(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0)));
            s32.push_back(int32_t(std::lround(std::clamp(double(v), -1.0, 1.0) * 2147483647.0)));
        }
        EXPECT_EQ(read(s16, false).Peak(), read(s16, true).Peak());
        EXPECT_EQ(read(s32, false).Peak(), read(s32, true).Peak());

        const float highest = std::fabs(*std::max_element(
            c.x.begin(), c.x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        EXPECT_GE(skipping.Peak(), highest);
        if (highest == 0) {
            EXPECT_EQ(skipping.Peak(), 0.0);
        }
        if (!c.reference) continue;
        // libebur128 interpolates with a filter of its own; on these the two agree to 0.07 dB.
        EXPECT_NEAR(Db(skipping.Peak()), Db(ReferenceTruePeak(c.x, c.channels, rate)), 0.1);
    }
    TTruePeak crests(2), turned(2);
    crests.Add(between.data(), rate);
    EXPECT_NEAR(Db(crests.Peak() / (0.9 / std::sqrt(2.0))), 3.0, 0.15);
    turned.Add(worst.data(), worst.size() / 2);
    EXPECT_GT(turned.Peak(), 0.45 * 1.95);
}

TEST(Loudness, MatchesTheReferenceAtEveryRateAndChannelLayout) {
    // Per channel a tone low enough for the high-pass to shape and one for the shelf, a loud
    // second, a quiet one under the relative gate, and silence under the absolute one.
    const auto signal = [](unsigned channels, uint32_t rate) {
        const size_t n = 3 * size_t(rate);
        std::vector<float> x(n * channels);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            const double level = t < 1 ? 0.3 : t < 2 ? 0.02 : 0.0;
            for (unsigned c = 0; c < channels; ++c)
                x[i * channels + c] = float(
                    level * (0.2 * (c + 1) * std::sin(2 * std::numbers::pi * (30.0 + 20 * c) * t) +
                             0.5 * std::sin(2 * std::numbers::pi * (2000.0 + 500 * c) * t)));
        }
        return x;
    };
    const std::pair<unsigned, uint32_t> shapes[] = {{2, 22050}, {2, 44100}, {2, 48000}, {2, 96000},
                                                    {1, 44100}, {3, 44100}, {4, 48000}, {5, 48000},
                                                    {6, 48000}, {8, 44100}};
    for (const auto& [channels, rate] : shapes) {
        SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate));
        const std::vector<float> x = signal(channels, rate);
        ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I);
        if (channels == 1) ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
        ebur128_add_frames_float(st, x.data(), x.size() / channels);
        double reference = 0;
        ebur128_loudness_global(st, &reference);
        ebur128_destroy(&st);

        TLoudnessMeter m(channels, rate);
        m.Add(TSampleForm::Float32, x.data(), x.size() / channels);
        const std::optional<double> lufs = IntegratedLoudness({&m});
        ASSERT_TRUE(lufs);
        // The same filters and gates: only rounding may differ.
        EXPECT_NEAR(*lufs, reference, 1e-6);
    }
}

TEST(Loudness, AMeterTakingOverMidwaySettlesItsFiltersOnWhatItDoesNotMeasure) {
    // A quiet tone on a large offset: a meter whose filters start from silence there hears the
    // offset arrive as a loud thump that the whole file's meter never hears.
    const uint32_t rate = 44100;
    const size_t h = rate / 10, frames = 16 * h, s = 8 * h;
    std::vector<int16_t> x(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        x[2 * i] = x[2 * i + 1] =
            int16_t(16000 + 300 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
    TLoudnessMeter whole(2, rate);
    whole.Add(TSampleForm::Int16, x.data(), frames);
    const double expected = *IntegratedLoudness({&whole});

    // The first meter measures up to s, the second from 300 ms before s: each block once.
    const auto handover = [&](bool settle) {
        TLoudnessMeter first(2, rate), second(2, rate);
        first.Add(TSampleForm::Int16, x.data(), s);
        if (settle) second.Prime(TSampleForm::Int16, x.data() + 2 * (s - 4 * h), h);
        second.Add(TSampleForm::Int16, x.data() + 2 * (s - 3 * h), frames - (s - 3 * h));
        return *IntegratedLoudness({&first, &second});
    };
    EXPECT_NEAR(handover(true), expected, 1e-4);
    EXPECT_GT(std::fabs(handover(false) - expected), 0.1) << "the fixture does not show the fault";
}

TEST(Loudness, AlbumIsMeasuredOverAllItsTracksBlocksNotAveragedFromTheirGains) {
    TTrackLoudness quiet, loud, silent;
    const std::vector<float> a = Sine(10.0, {-23.0}), b = Sine(10.0, {-13.0});
    quiet.Meters.push_back(Measure(a, TSampleForm::Float32));
    loud.Meters.push_back(Measure(b, TSampleForm::Float32));
    silent.Meters.push_back(Measure(std::vector<float>(48000 * 2 * 5, 0.0f), TSampleForm::Float32));

    const auto tq = TrackGain(quiet), tl = TrackGain(loud);
    ASSERT_TRUE(tq && tl);
    EXPECT_NEAR(tq->Gain, 5.0, 0.05);
    EXPECT_NEAR(tl->Gain, -5.0, 0.05);
    EXPECT_FALSE(TrackGain(silent)) << "silence has no loudness to correct";

    std::vector<float> both = a;
    both.insert(both.end(), b.begin(), b.end());
    const auto album = AlbumGain({&quiet, &loud, &silent});
    ASSERT_TRUE(album);
    // One gate over every block: the silent track's blocks fall under it, and the loud track
    // dominates (the mean of the two gains would be 0 dB).
    EXPECT_NEAR(album->Gain, kReplayGainReference - ReferenceLoudness(both), 0.02);
    EXPECT_LT(album->Gain, -2.0);
    EXPECT_DOUBLE_EQ(album->Peak, tl->Peak);
}

TEST(Loudness, TextsAreWhatPlayersRead) {
    const std::pair<double, const char*> gains[] = {
        {-7.0249, "-7.02 dB"}, {5.0, "5.00 dB"}, {-0.004, "0.00 dB"}, {12.345, "12.35 dB"}};
    for (const auto& [g, text] : gains)
        EXPECT_EQ(GainText(g), text);
    EXPECT_EQ(PeakText(0.98821234), "0.988212");
    EXPECT_EQ(PeakText(1.2), "1.200000");
}

TEST(Loudness, UserTextsGoIntoTheTagsPaddingAndOldVariantsOfAnyCaseGo) {
    for (TId3Version version : {TId3Version::V23, TId3Version::V24}) {
        TTagData data;
        data.UserTexts = {{"replaygain_track_gain", "+3.00 dB"},
                          {"ReplayGain_Album_Peak", "0.5"},
                          {"MOOD", "calm"}};
        std::vector<uint8_t> tag = RenderId3v2(data, version, "enc");
        const size_t size = tag.size();
        ASSERT_TRUE(SetUserTextsInPlace(
            tag, {{"REPLAYGAIN_TRACK_GAIN", "-7.02 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.988212"}},
            "REPLAYGAIN_"));
        EXPECT_EQ(tag.size(), size);
        EXPECT_EQ(Id3v2TagSize(tag.data(), tag.size()), size);
        EXPECT_EQ(tag[3], version == TId3Version::V23 ? 3 : 4);
        const TTagFieldList frames = Id3v2TextFrames(tag.data(), tag.size());
        const TTagFieldList expected = {{"TXXX:MOOD", "calm"},
                                        {"TSSE", "enc"},
                                        {"TXXX:REPLAYGAIN_TRACK_GAIN", "-7.02 dB"},
                                        {"TXXX:REPLAYGAIN_TRACK_PEAK", "0.988212"}};
        EXPECT_EQ(frames, expected);

        // Too little room: nothing changes.
        std::vector<uint8_t> tight = tag;
        const std::vector<uint8_t> before = tight;
        EXPECT_FALSE(SetUserTextsInPlace(tight, {{"BIG", std::string(size, 'x')}}));
        EXPECT_EQ(tight, before);
    }
}

namespace {
struct Encoded {
    std::shared_ptr<const TTrackLoudness> loudness;
    std::filesystem::path mp3;
};

Encoded EncodeWav(const TempDir& dir, const std::string& name, const std::vector<float>& x,
                  uint32_t rate, unsigned cores) {
    std::vector<uint8_t> pcm;
    for (float v : x) {
        const auto s = uint16_t(int16_t(std::lround(v * 32767.0)));
        pcm.push_back(uint8_t(s & 0xff));
        pcm.push_back(uint8_t(s >> 8));
    }
    const auto wav = dir / (name + ".wav");
    WriteFile(wav, CanonicalWav(2, rate, 16, pcm));
    TMp3Encoder coder;
    coder.ReplayGain = true;
    coder.SetWriteVBRHeader(true);
    coder.SetSplitCores(cores);
    coder.SplitMinimumSeconds = 1;
    coder.SplitSegmentFrames = 200;
    coder.InputFiles() = {wav.string()};
    coder.OutputFiles() = {(dir / (name + ".mp3")).string()};
    coder.Encode();
    return {coder.LastLoudness, dir / (name + ".mp3")};
}
} // namespace

TEST(Loudness, CoderWritesTrackGainAndASplitFileMeasuresAsTheWholeOne) {
    TempDir dir;
    // Levels that change every 1.3 s, so the segments (about 5 s each) differ and their joins
    // fall inside loud and quiet stretches alike.
    const std::vector<float> x = Sine(24.0,
                                      {-30, -12, -20, -8, -25, -16, -10, -35, -14, -22, -18, -9,
                                       -28, -11, -19, -24, -13, -26, -15},
                                      1.3, 44100);
    const Encoded whole = EncodeWav(dir, "whole", x, 44100, 1);
    const Encoded split = EncodeWav(dir, "split", x, 44100, 2);
    ASSERT_TRUE(whole.loudness && split.loudness);
    ASSERT_EQ(whole.loudness->Meters.size(), 1u);
    ASSERT_GT(split.loudness->Meters.size(), 2u) << "the file was not split";

    const auto w = TrackGain(*whole.loudness), s = TrackGain(*split.loudness);
    ASSERT_TRUE(w && s);
    EXPECT_NEAR(s->Gain, w->Gain, 0.01);
    EXPECT_NEAR(s->Peak, w->Peak, 1e-4);

    std::vector<float> quantised;
    for (float v : x)
        quantised.push_back(float(std::lround(v * 32767.0) / 32768.0));
    EXPECT_NEAR(w->Gain, kReplayGainReference - ReferenceLoudness(quantised, 44100), 0.01);
    for (const Encoded* e : {&whole, &split}) {
        const auto g = TrackGain(*e->loudness);
        EXPECT_EQ(UserText(e->mp3, "REPLAYGAIN_TRACK_GAIN"), GainText(w->Gain));
        EXPECT_EQ(UserText(e->mp3, "REPLAYGAIN_TRACK_PEAK"), PeakText(g->Peak));
    }
}

namespace {
// A stereo 1 kHz tone `dbfs` loud with an INFO album tag (none when empty).
void AlbumWav(const std::filesystem::path& p, const std::string& album, double dbfs) {
    Bytes b;
    b.chunk("fmt ", FmtBody(1, 2, 44100, 16));
    if (!album.empty()) b.chunk("LIST", InfoListBody({{"IPRD", album}}));
    b.chunk("data", ToneS16(1000, 44100, 2, 2.0, std::pow(10.0, dbfs / 20.0)));
    WriteFile(p, RiffWave(b.data()));
}

struct AlbumFolder {
    TempDir dir;
    TBatchPlan plan;
    // a/1 and a/2 share album "X"; a/3 has another; b/1 has "X" in another folder; a/4 none.
    AlbumFolder() {
        std::filesystem::create_directories(dir / "a");
        std::filesystem::create_directories(dir / "b");
        const std::tuple<const char*, const char*, double> files[] = {{"a/1", "X", -23},
                                                                      {"a/2", "X", -13},
                                                                      {"a/3", "Y", -20},
                                                                      {"b/1", "X", -30},
                                                                      {"a/4", "", -16}};
        for (const auto& [name, album, level] : files) {
            AlbumWav(dir / (std::string(name) + ".wav"), album, level);
            TPlannedItem item;
            item.Source = (dir / (std::string(name) + ".wav")).string();
            item.Output = (dir / (std::string(name) + ".mp3")).string();
            item.Outcome = TItemOutcome::Convert;
            plan.Items.push_back(item);
        }
    }
    std::string Mp3(const char* name) const {
        return (dir / (std::string(name) + ".mp3")).string();
    }
};

TOptionRecord AlbumOptions() {
    TOptionRecord o;
    o.CurrentBitrate = 128;
    o.DisableVBR = true;
    o.Mode = TChannelMode::Stereo;
    o.Quality = TQualityPreset::Normal;
    o.SampleRate = 0;
    o.ReplayGain = TReplayGainScope::TrackAndAlbum;
    o.Verify = false;
    return o;
}

double GainOf(const std::string& text) {
    return std::stod(text);
}
} // namespace

TEST(ReplayGainRun, AlbumsAreFolderAndAlbumTagAndGetTheirValuesAfterTheirLastTrack) {
    AlbumFolder f;
    TConversionRun run(f.plan, AlbumOptions(), 1);
    std::vector<std::string> albumGainSeen; // of a/1.mp3, at every item's end
    run.OnItemEnd = [&](const TRunItem&) {
        albumGainSeen.push_back(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_GAIN"));
    };
    run.Start();
    run.Wait();
    for (const TRunItem& i : run.Items())
        EXPECT_EQ(i.Result, TRunResult::Success) << i.Reason;
    // Not after its first track: only once a/2, the album's last, had ended.
    ASSERT_EQ(albumGainSeen.size(), 5u);
    EXPECT_EQ(albumGainSeen[0], "<none>");
    EXPECT_NE(albumGainSeen[1], "<none>");

    const double t1 = GainOf(UserText(f.Mp3("a/1"), "REPLAYGAIN_TRACK_GAIN"));
    const double t2 = GainOf(UserText(f.Mp3("a/2"), "REPLAYGAIN_TRACK_GAIN"));
    EXPECT_NEAR(t1, 5.0, 0.1);
    EXPECT_NEAR(t2, -5.0, 0.1);
    // Measured over both tracks' blocks: near the louder one, far from the mean of the gains.
    const std::string album = UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_GAIN");
    EXPECT_NEAR(GainOf(album), -2.4, 0.1);
    EXPECT_EQ(UserText(f.Mp3("a/2"), "REPLAYGAIN_ALBUM_GAIN"), album);
    EXPECT_EQ(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_PEAK"),
              UserText(f.Mp3("a/2"), "REPLAYGAIN_TRACK_PEAK"));
    // Alone in their albums: the album is the track.
    for (const char* alone : {"a/3", "b/1", "a/4"})
        EXPECT_EQ(UserText(f.Mp3(alone), "REPLAYGAIN_ALBUM_GAIN"),
                  UserText(f.Mp3(alone), "REPLAYGAIN_TRACK_GAIN"))
            << alone;
    // The information frame says the same, in its own units: tenths of a dB, peak in 1/2^23.
    const std::vector<uint8_t> bytes = ReadFile(f.Mp3("a/1"));
    const size_t tag = Id3v2TagSize(bytes.data(), bytes.size());
    TMp3Frame info;
    ASSERT_TRUE(ParseMp3Frame(bytes.data() + tag, bytes.size() - tag, info));
    const uint8_t* lame = bytes.data() + tag + InfoTagAt(bytes.data() + tag, info) + 120;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(lame), 4), "LAME");
    const auto be16 = [](const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; };
    const auto tenths = [&](double g) { return unsigned(std::lround(std::fabs(g) * 10)); };
    EXPECT_EQ(be16(lame + 15), 0x2000u | 0x0C00u | tenths(t1)) << "track, measured, positive";
    EXPECT_EQ(be16(lame + 17), 0x4000u | 0x0C00u | 0x200u | tenths(GainOf(album)))
        << "album, measured, negative";
    const double peak1 = std::stod(UserText(f.Mp3("a/1"), "REPLAYGAIN_TRACK_PEAK"));
    const uint32_t q23 =
        uint32_t(lame[11]) << 24 | uint32_t(lame[12]) << 16 | uint32_t(lame[13]) << 8 | lame[14];
    EXPECT_NEAR(q23 / double(1u << 23), peak1, 1e-6);
    EXPECT_EQ(be16(lame + 34),
              LameCrc16(0, bytes.data() + tag, size_t(lame + 34 - bytes.data() - tag)));

    const TRunReport report = ReportOf(run);
    ASSERT_EQ(report.Items.size(), 5u);
    ASSERT_TRUE(report.Items[0].Loudness);
    EXPECT_NEAR(*report.Items[0].Loudness, -23.0, 0.1);
    // The audio is what was encoded: the rewrite kept every frame.
    const DecodedAudio a = DecodeMp3(f.Mp3("a/1"));
    EXPECT_EQ(a.frames(), size_t(2 * 44100));
}

TEST(ReplayGainRun, TrackOnlyAndOffWriteNoAlbumValues) {
    for (int mode : {0, 1}) {
        AlbumFolder f;
        TOptionRecord o = AlbumOptions();
        o.ReplayGain = static_cast<TReplayGainScope>(mode);
        TConversionRun run(f.plan, o, 2);
        run.Start();
        run.Wait();
        EXPECT_EQ(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_GAIN"), "<none>");
        EXPECT_EQ(UserText(f.Mp3("a/1"), "REPLAYGAIN_TRACK_GAIN") == "<none>", mode == 0);
    }
}

TEST(ReplayGainRun, ACrashWhileAnAlbumIsWrittenLeavesEveryMp3Whole) {
    AlbumFolder f;
    // The run goes in a child that dies right after the album's first track got its values.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TConversionRun run(f.plan, AlbumOptions(), 1);
        run.AfterAlbumTrack = [](const std::string&) { _exit(7); };
        run.Start();
        run.Wait();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the seam was never reached";
    // One has the album's values, the other not yet; both are whole MP3s with their track values.
    EXPECT_NE(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_GAIN"), "<none>");
    EXPECT_EQ(UserText(f.Mp3("a/2"), "REPLAYGAIN_ALBUM_GAIN"), "<none>");
    for (const char* name : {"a/1", "a/2"}) {
        EXPECT_NE(UserText(f.Mp3(name), "REPLAYGAIN_TRACK_GAIN"), "<none>");
        std::string messages;
        const DecodedAudio d = DecodeMp3(f.Mp3(name), &messages);
        EXPECT_EQ(d.frames(), size_t(2 * 44100)) << name;
        EXPECT_EQ(messages, "") << name;
    }
    for (const auto& e : std::filesystem::directory_iterator(f.dir / "a"))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

namespace {
// Interleaved stereo floats as a WAV of one sample form: 16-bit and 24-bit PCM (which the coder
// gets as 16- and 32-bit integers) or 32-bit float.
std::vector<uint8_t> WavOf(const std::vector<float>& x, uint32_t rate, TSampleForm form) {
    std::vector<uint8_t> bytes;
    for (float v : x) {
        if (form == TSampleForm::Float32) {
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            bytes.insert(bytes.end(), b, b + 4);
            continue;
        }
        const int bytesPer = form == TSampleForm::Int16 ? 2 : 3;
        const auto s = uint32_t(int32_t(std::lround(v * (bytesPer == 2 ? 32767.0 : 8388607.0))));
        for (int i = 0; i < bytesPer; ++i)
            bytes.push_back(uint8_t(s >> (8 * i)));
    }
    const uint16_t bits = form == TSampleForm::Int16 ? 16 : form == TSampleForm::Int32 ? 24 : 32;
    return CanonicalWav(2, rate, bits, bytes, form == TSampleForm::Float32 ? 3 : 1);
}

struct Heard {
    double lufs = 0, peak = 0; // of the decoded MP3
};

Heard Decoded(const std::filesystem::path& mp3) {
    const DecodedAudio d = DecodeMp3(mp3);
    EXPECT_TRUE(d.ok) << mp3;
    TLoudnessMeter meter(unsigned(d.channels), (unsigned long)d.rate);
    meter.Add(TSampleForm::Float32, d.samples.data(), d.frames());
    return {IntegratedLoudness({&meter}).value_or(-99), meter.TruePeak()};
}

} // namespace

TEST(ApplyGain, TrackGainBringsEverySampleFormToTheReferenceOnOneCoderAndSplit) {
    // A stereo 1 kHz sine at -30 dBFS measures -30 LUFS: 12 dB up, far from any peak limit.
    const std::vector<float> x = Sine(10.0, {-30.0}, 1e9, 44100);
    for (TSampleForm form : {TSampleForm::Int16, TSampleForm::Int32, TSampleForm::Float32})
        for (unsigned cores : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(int(form)) + " on " + std::to_string(cores));
            TempDir dir;
            WriteFile(dir / "in.wav", WavOf(x, 44100, form));
            TMp3Encoder coder;
            coder.ReplayGain = true;
            coder.ApplyGain = TMp3Encoder::TApplyGain::Track;
            coder.SetWriteVBRHeader(true);
            coder.SetSplitCores(cores);
            coder.SplitMinimumSeconds = 1;
            coder.SplitSegmentFrames = 100;
            coder.InputFiles() = {(dir / "in.wav").string()};
            coder.OutputFiles() = {(dir / "out.mp3").string()};
            coder.Encode();
            ASSERT_TRUE(coder.LastLoudness);
            EXPECT_EQ(coder.LastLoudness->Meters.size() > 1, cores > 1) << "split as asked";

            // Coding a pure tone at this rate lowers it a little (under half a dB; so it does
            // without the gain), so the MP3 is heard near the reference, the encoder's input at it.
            const Heard heard = Decoded(dir / "out.mp3");
            EXPECT_NEAR(heard.lufs, kReplayGainReference, 0.6);
            ASSERT_TRUE(coder.LastAppliedGain);
            EXPECT_NEAR(*coder.LastAppliedGain, 12.0, 0.05);
            // The tags speak of the audio as written, and say what was done to it.
            EXPECT_EQ(UserText(dir / "out.mp3", kAppliedGainTag),
                      AppliedGainText(*coder.LastAppliedGain, false));
            EXPECT_NEAR(GainOf(UserText(dir / "out.mp3", "REPLAYGAIN_TRACK_GAIN")), 0.0, 0.011);
            EXPECT_NEAR(Db(std::stod(UserText(dir / "out.mp3", "REPLAYGAIN_TRACK_PEAK"))), -18.0,
                        0.05);
        }
}

TEST(ApplyGain, APeakThatWouldRiseAboveMinusOneDbtpLowersTheGain) {
    // Quiet (-30 dBFS) but for a 5 ms burst near full scale every second: its loudness asks for
    // several dB more, which would drive the bursts over full scale.
    const uint32_t rate = 44100;
    std::vector<float> x = Sine(10.0, {-30.0}, 1e9, rate);
    for (size_t i = 0; i < x.size() / 2; ++i)
        if (i % rate < rate / 200)
            x[2 * i] = x[2 * i + 1] = x[2 * i] * float(std::pow(10.0, 29.5 / 20));
    TempDir dir;
    WriteFile(dir / "in.wav", WavOf(x, rate, TSampleForm::Int16));
    TMp3Encoder coder;
    coder.ReplayGain = true;
    coder.ApplyGain = TMp3Encoder::TApplyGain::Track;
    coder.SetWriteVBRHeader(true);
    coder.InputFiles() = {(dir / "in.wav").string()};
    coder.OutputFiles() = {(dir / "out.mp3").string()};
    const auto measured = TrackGain(*coder.MeasureInput(coder.InputFiles()[0]));
    ASSERT_TRUE(measured);
    ASSERT_GT(measured->Gain, 3.0) << "the signal does not ask for a raise";
    coder.Encode();

    ASSERT_TRUE(coder.LastAppliedGain);
    EXPECT_NEAR(*coder.LastAppliedGain, kAppliedPeakCeiling - Db(measured->Peak), 1e-9);
    EXPECT_LT(*coder.LastAppliedGain, 0.0);
    // The encoder gets audio whose true peak is the ceiling; the room above it is for what coding
    // adds to the bursts' edges, so the MP3 does not clip.
    EXPECT_NEAR(Db(std::stod(UserText(dir / "out.mp3", "REPLAYGAIN_TRACK_PEAK"))),
                kAppliedPeakCeiling, 0.001);
    const Heard heard = Decoded(dir / "out.mp3");
    EXPECT_LT(Db(heard.peak), 0.0);
    EXPECT_GT(Db(heard.peak), kAppliedPeakCeiling - 0.5);
}

TEST(ApplyGain, AnAlbumIsMeasuredWholeAndEveryTrackGetsItsGain) {
    // With ReplayGain values written or not; two at once, so a track waits for the album.
    for (int replayGain : {2, 0}) {
        SCOPED_TRACE(replayGain);
        AlbumFolder f;
        TOptionRecord o = AlbumOptions();
        o.ReplayGain = static_cast<TReplayGainScope>(replayGain);
        o.ApplyGain = TApplyGain::Album;
        TConversionRun run(f.plan, o, 2);
        run.Start();
        run.Wait();
        for (const TRunItem& i : run.Items())
            EXPECT_EQ(i.Result, TRunResult::Success) << i.Reason;

        // a/1 (-23) and a/2 (-13) are one album: one gain, that of both together (-2.4 dB), so
        // they stay 10 dB apart.
        const std::string applied = UserText(f.Mp3("a/1"), kAppliedGainTag);
        EXPECT_EQ(UserText(f.Mp3("a/2"), kAppliedGainTag), applied);
        EXPECT_NE(applied.find("(album)"), std::string::npos) << applied;
        EXPECT_NEAR(GainOf(applied), -2.4, 0.1);
        const Heard one = Decoded(f.Mp3("a/1")), two = Decoded(f.Mp3("a/2"));
        EXPECT_NEAR(two.lufs, -13.0 + GainOf(applied), 0.6); // the coding's own loss, as above
        EXPECT_NEAR(two.lufs - one.lufs, 10.0, 0.15);
        // Alone in its album, a/3 (-20) is brought to the reference.
        EXPECT_NEAR(GainOf(UserText(f.Mp3("a/3"), kAppliedGainTag)), 2.0, 0.1);

        if (replayGain == 0) {
            EXPECT_EQ(UserText(f.Mp3("a/1"), "REPLAYGAIN_TRACK_GAIN"), "<none>");
            EXPECT_EQ(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_GAIN"), "<none>");
            continue;
        }
        // What is left to do for the album as written, and for each track in it.
        EXPECT_NEAR(GainOf(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_GAIN")), 0.0, 0.011);
        EXPECT_NEAR(GainOf(UserText(f.Mp3("a/1"), "REPLAYGAIN_TRACK_GAIN")), 5.0 - GainOf(applied),
                    0.1);
        EXPECT_EQ(UserText(f.Mp3("a/1"), "REPLAYGAIN_ALBUM_PEAK"),
                  UserText(f.Mp3("a/2"), "REPLAYGAIN_TRACK_PEAK"));
    }
}
