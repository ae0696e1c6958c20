#include "core/tags/AudioTags.h"

#include "core/identify/MpegHeader.h"
#include "core/io/AiffChunks.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"
#include "core/loudness/Loudness.h"
#include "core/tags/OggComments.h"
#include "core/tags/TagText.h"
#include "core/tags/WavTags.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

struct CommentField {
    const char* key;
    TTagField field;
};
constexpr CommentField kCommentFields[] = {
    {"TITLE", TTagField::Title},
    {"ARTIST", TTagField::Artist},
    {"ALBUM", TTagField::Album},
    {"TRACKNUMBER", TTagField::Track},
    {"DATE", TTagField::Date},
    {"GENRE", TTagField::Genre},
    {"COMMENT", TTagField::Comment},
    {"ALBUMARTIST", TTagField::AlbumArtist},
    {"DISCNUMBER", TTagField::DiscNumber},
    {"COMPOSER", TTagField::Composer},
    {"COPYRIGHT", TTagField::Copyright},
};

// Keys that say nothing about the recording the MP3 should repeat: pictures arrive decoded, and
// the source's encoder did not make the MP3 (the output names its own).
bool Dropped(const std::string& key) {
    return key == "METADATA_BLOCK_PICTURE" || key == "COVERART" || key == "COVERARTMIME" ||
           key == "ENCODER";
}

std::string Joined(const TagLib::StringList& values) {
    std::string out;
    for (const TagLib::String& v : values) {
        if (!out.empty()) out += " / ";
        out += Utf8(v);
    }
    return out;
}

// "3" and a total of "12" make ID3's "3/12".
std::string WithTotal(const std::string& number, const std::string* total) {
    if (!total || total->empty() || number.empty() || number.find('/') != std::string::npos)
        return number;
    return number + "/" + *total;
}

void AddPicture(const TagLib::FLAC::Picture& p, TTagData& out) {
    const TagLib::ByteVector data = p.data();
    if (data.isEmpty()) return;
    if (data.size() > kMaxPictureBytes) {
        out.Warnings.push_back(PictureLeftOut("a picture in the file", data.size()));
        return;
    }
    out.Pictures.push_back({Utf8(p.mimeType()), static_cast<uint8_t>(p.type()),
                            Utf8(p.description()), std::vector<uint8_t>(data.begin(), data.end())});
}

// A whole number as the text of an R128 gain is written: digits with an optional sign, nothing
// around them.
std::optional<long> WholeNumber(const std::string& s) {
    const char* p = s.data();
    const char* end = p + s.size();
    if (end - p > 1 && *p == '+' && p[1] != '-') ++p;
    long v = 0;
    const auto [stop, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || stop != end || p == end) return std::nullopt;
    return v;
}

// A decimal number, optionally followed by "dB" (of any case, after optional spaces).
std::optional<double> DecimalNumber(std::string s, bool unit) {
    if (unit) {
        if (s.size() >= 2 && (s[s.size() - 2] == 'd' || s[s.size() - 2] == 'D') &&
            (s.back() == 'b' || s.back() == 'B'))
            s.resize(s.size() - 2);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
    }
    const char* p = s.data();
    const char* end = p + s.size();
    if (end - p > 1 && *p == '+' && p[1] != '-') ++p;
    double v = 0;
    const auto [stop, ec] = std::from_chars(p, end, v, std::chars_format::fixed);
    if (ec != std::errc() || stop != end || p == end || !std::isfinite(v)) return std::nullopt;
    return v;
}

constexpr double kR128Reference = -23.0; // LUFS

// The loudness a source states of itself, taken as ReplayGain user texts in the form measured
// values are written. R128 gains (Q7.8 dB to -23 LUFS; in Opus on top of the header's output gain,
// which the decoder applies) become ReplayGain gains to -18 LUFS; they state no peak. In an Opus
// file R128 is the format's own way, so it wins over a ReplayGain comment of the same kind;
// elsewhere the ReplayGain comment does. Values that are no number are dropped, not copied.
struct SourceLoudness {
    static bool Is(const std::string& key) {
        for (const char* k :
             {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
              "REPLAYGAIN_ALBUM_PEAK", "R128_TRACK_GAIN", "R128_ALBUM_GAIN"})
            if (key == k) return true;
        return false;
    }
    std::vector<std::pair<std::string, std::string>> first; // key, its first value

    void Take(const std::string& key, const TagLib::StringList& values) {
        if (!values.isEmpty()) first.emplace_back(key, Utf8(values.front()));
    }
    const std::string* Value(const std::string& key) const {
        for (const auto& [k, v] : first)
            if (k == key) return &v;
        return nullptr;
    }
    void AddTo(TTagData& t, bool opus) const {
        for (const char* kind : {"TRACK", "ALBUM"}) {
            const std::string gainKey = std::string("REPLAYGAIN_") + kind + "_GAIN";
            const std::string peakKey = std::string("REPLAYGAIN_") + kind + "_PEAK";
            std::optional<double> replayGain, r128;
            if (const std::string* v = Value(gainKey)) replayGain = DecimalNumber(*v, true);
            if (const std::string* v = Value(std::string("R128_") + kind + "_GAIN"))
                if (const std::optional<long> q = WholeNumber(*v); q && *q >= -32768 && *q <= 32767)
                    r128 = double(*q) / 256.0 + (kReplayGainReference - kR128Reference);
            const std::optional<double> gain =
                opus ? (r128 ? r128 : replayGain) : (replayGain ? replayGain : r128);
            if (gain) t.UserTexts.emplace_back(gainKey, GainText(*gain));
            if (const std::string* v = Value(peakKey))
                if (const std::optional<double> peak = DecimalNumber(*v, false); peak && *peak >= 0)
                    t.UserTexts.emplace_back(peakKey, PeakText(*peak));
        }
    }
};

void FillFromComments(const TagLib::Ogg::XiphComment* xiph,
                      const TagLib::List<TagLib::FLAC::Picture*>& pictures, bool opus,
                      TAudioTagSources& out) {
    TTagData& t = out.Comments;
    if (xiph) {
        std::vector<std::pair<std::string, std::string>> rest; // key, values joined
        SourceLoudness loudness;
        for (const auto& [key, values] : xiph->fieldListMap()) {
            const std::string k = Utf8(key.upper());
            for (const TagLib::String& v : values)
                out.CommentFields.emplace_back(k, Utf8(v));
            if (values.isEmpty() || Dropped(k)) continue;
            if (SourceLoudness::Is(k)) {
                loudness.Take(k, values);
                continue;
            }
            const auto known = std::find_if(std::begin(kCommentFields), std::end(kCommentFields),
                                            [&](const CommentField& f) { return k == f.key; });
            if (known == std::end(kCommentFields)) {
                rest.emplace_back(k, Joined(values));
                continue;
            }
            // A number is one value; every other field lists all of them.
            const bool number =
                known->field == TTagField::Track || known->field == TTagField::DiscNumber;
            t.Set(known->field, number ? Utf8(values.front()) : Joined(values));
        }
        const auto take = [&](const char* key) -> const std::string* {
            for (const auto& [k, v] : rest)
                if (k == key) return &v;
            return nullptr;
        };
        std::vector<std::string> used;
        const auto total = [&](TTagField field, const char* a, const char* b) {
            const std::string* v = take(a);
            const char* key = a;
            if (!v) v = take(key = b);
            if (!v || t.Get(field).empty()) return;
            t.Set(field, WithTotal(t.Get(field), v));
            used.emplace_back(key);
        };
        total(TTagField::Track, "TRACKTOTAL", "TOTALTRACKS");
        total(TTagField::DiscNumber, "DISCTOTAL", "TOTALDISCS");
        // The older spellings, where the usual key is missing.
        const auto fallback = [&](TTagField field, const char* key) {
            if (!t.Get(field).empty()) return;
            if (const std::string* v = take(key)) {
                t.Set(field, *v);
                used.emplace_back(key);
            }
        };
        fallback(TTagField::Comment, "DESCRIPTION");
        fallback(TTagField::Date, "YEAR");
        for (auto& [k, v] : rest)
            if (std::find(used.begin(), used.end(), k) == used.end() && !t.UserText(k))
                t.UserTexts.emplace_back(k, v);
        loudness.AddTo(t, opus);
    }
    for (const TagLib::FLAC::Picture* p : pictures)
        if (p) AddPicture(*p, t);
    out.HasComments = !t.Empty() || !out.CommentFields.empty();
}

// An Ogg file's comments when its header packets are too large for TagLib, which would assemble
// them whole: read field by field, a picture over the limit passed over unread. False when the
// packets are of a size TagLib may read.
bool ReadLargeOggComments(const std::string& path, bool opus, TAudioTagSources& out) {
    TReadOnlyFile in;
    if (!in.Open(path) || OggHeadersWithin(in, kOggCommentLimits.Whole)) return false;
    std::string body;
    std::vector<std::string> warnings;
    if (ReadOggComments(in, opus, kOggCommentLimits, body, warnings)) {
        TagLib::Ogg::XiphComment xiph(
            TagLib::ByteVector(body.data(), static_cast<unsigned>(body.size())));
        FillFromComments(&xiph, xiph.pictureList(), opus, out);
    }
    out.Comments.Warnings.insert(out.Comments.Warnings.begin(), warnings.begin(), warnings.end());
    return true;
}

// The largest text chunk and ID3 tag read; anything beyond is no tag a player shows.
constexpr uint32_t MaxTextChunk = 64 * 1024;
constexpr uint32_t MaxId3Chunk = 64 * 1024 * 1024;

// The ID3v2 tag in the `size` bytes at `at`, without the pictures too large to carry.
void ReadId3(const TReadOnlyFile& in, int64_t at, int64_t size, TAudioTagSources& out) {
    std::vector<std::string> leftOut;
    const std::vector<uint8_t> tag = ReadId3v2Within(in, at, size, MaxId3Chunk, leftOut);
    if (ReadId3v2Bytes(tag.data(), tag.size(), out.Id3)) {
        out.HasId3 = true;
        out.Id3Fields = Id3v2TextFrames(tag.data(), tag.size());
    }
    out.Id3.Warnings.insert(out.Id3.Warnings.end(), leftOut.begin(), leftOut.end());
}

// An ID3v2 tag in front of a FLAC stream.
void ReadFrontId3(const std::string& path, int64_t size, TAudioTagSources& out) {
    TReadOnlyFile in;
    if (size <= 10 || !in.Open(path)) return;
    ReadId3(in, 0, size, out);
}

void ReadAiffChunks(const std::string& path, TAudioTagSources& out) {
    TReadOnlyFile in;
    if (!in.Open(path)) return;
    const int64_t end = in.Size();
    std::vector<std::string> annotations;
    TAiffChunkWalker walk(in);
    for (TRiffChunk chunk; walk.Next(chunk);) {
        const std::string id(chunk.id, 4);
        const auto avail = static_cast<uint32_t>(std::min<int64_t>(chunk.size, end - chunk.body));
        const bool text = id == "NAME" || id == "AUTH" || id == "ANNO" || id == "(c) ";
        if (id == "ID3 " || id == "id3 ") {
            if (!out.HasId3) ReadId3(in, chunk.body, avail, out);
        } else if (text) {
            std::vector<uint8_t> bytes(std::min(avail, MaxTextChunk));
            bytes.resize(in.ReadAt(chunk.body, bytes.data(), bytes.size()));
            if (std::string s = TagTextFromBytes(bytes.data(), bytes.size()); !s.empty()) {
                out.ChunkFields.emplace_back(id, s);
                if (id == "NAME")
                    out.Chunks.Set(TTagField::Title, s);
                else if (id == "AUTH")
                    out.Chunks.Set(TTagField::Artist, s);
                else if (id == "(c) ")
                    out.Chunks.Set(TTagField::Copyright, s);
                else
                    annotations.push_back(s);
            }
        }
    }
    std::string comment;
    for (const std::string& a : annotations)
        comment += (comment.empty() ? "" : "\n") + a;
    out.Chunks.Set(TTagField::Comment, comment);
    out.HasChunks = !out.ChunkFields.empty();
}

} // namespace

TAudioTagSources ReadAudioTagSources(const std::string& path) {
    TAudioTagSources out;
    TAudioHeader header;
    if (!header.Load(path) || !header.Recognised()) return out;
    if (header.Format == TAudioFormat::AIFF) {
        ReadAiffChunks(path, out);
        return out;
    }
    if (header.Format == TAudioFormat::FLAC) ReadFrontId3(path, header.Id3v2Size, out);
    // Read-only: TagLib would otherwise open the input for writing too.
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen()) return out;
    switch (header.Format) {
    case TAudioFormat::FLAC: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid())
            FillFromComments(file.xiphComment(false), file.pictureList(), false, out);
        break;
    }
    case TAudioFormat::OggVorbis:
        if (!ReadLargeOggComments(path, false, out)) {
            TagLib::Ogg::Vorbis::File file(&stream, false);
            if (file.isValid() && file.tag())
                FillFromComments(file.tag(), file.tag()->pictureList(), false, out);
        }
        break;
    case TAudioFormat::OggOpus:
        if (!ReadLargeOggComments(path, true, out)) {
            TagLib::Ogg::Opus::File file(&stream, false);
            if (file.isValid() && file.tag())
                FillFromComments(file.tag(), file.tag()->pictureList(), true, out);
        }
        break;
    default:
        break;
    }
    return out;
}

TTagData MergeAudioTags(const TAudioTagSources& sources) {
    TTagData t = sources.HasComments ? sources.Comments : sources.Id3;
    t.FillGapsFrom(sources.HasComments ? sources.Id3 : sources.Chunks);
    // A picture left out may be all the comments held; the warning still says so.
    if (!sources.HasComments)
        t.Warnings.insert(t.Warnings.end(), sources.Comments.Warnings.begin(),
                          sources.Comments.Warnings.end());
    return t;
}

TTagData ReadMp3Tags(const std::string& path) {
    TTagData tags;
    TReadOnlyFile in;
    if (!in.Open(path)) return tags;
    std::vector<std::string> leftOut;
    const std::vector<uint8_t> tag = ReadId3v2Within(in, 0, in.Size(), MaxId3Chunk, leftOut);
    ReadId3v2Bytes(tag.data(), tag.size(), tags);
    // An ID3v2 tag may hold no more than loudness values (as written by an encoder), while the
    // titles are in the ID3v1 tag a player wrote: the older tag fills what the newer one lacks.
    uint8_t v1[128];
    TTagData old;
    if (in.Size() >= 128 && in.ReadAt(in.Size() - 128, v1, sizeof v1) == sizeof v1 &&
        ReadId3v1Bytes(v1, sizeof v1, old))
        tags.FillGapsFrom(old);
    tags.Warnings.insert(tags.Warnings.begin(), leftOut.begin(), leftOut.end());
    return tags;
}

TTagData ReadInputTags(const std::string& path) {
    // In the order identification tells the kinds apart: WAV, MPEG audio, the rest.
    TReadOnlyFile in;
    if (in.Open(path) && ReadWaveForm(in) != TWaveForm::None) return ReadWavTags(path);
    in.Close();
    TMpegHeader mpeg;
    if (mpeg.Load(path) && mpeg.IsValidAudio()) return ReadMp3Tags(path);
    TAudioHeader header;
    if (header.Load(path) && header.Recognised()) return MergeAudioTags(ReadAudioTagSources(path));
    return ReadWavTags(path);
}
