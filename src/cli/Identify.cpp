// `tessaline-cli identify`: the file list's identification, one line per file.
#include "Commands.h"

#include "core/batch/CueTracks.h"
#include "core/identify/AudioHeader.h"
#include "core/identify/CueSheet.h"
#include "core/identify/Identify.h"
#include "core/identify/MpegHeader.h"
#include "core/identify/SheetLength.h"
#include "core/identify/WavHeader.h"
#include "core/io/FileSize.h"
#include "core/loudness/AppliedGain.h"
#include "core/settings/Options.h"
#include "core/tags/AudioTags.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/WavTags.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct IdentifyOptions {
    bool json = false;
    std::vector<std::string> files;
};

const char* VersionText(uint8_t code) {
    switch (code) {
    case 3:
        return "1";
    case 2:
        return "2";
    case 0:
        return "2.5";
    }
    return nullptr;
}

// A reader that did not load has no fields to report: they would be left-overs of its search,
// not facts about the file.
nlohmann::ordered_json WavJson(bool loaded, const TWavHeader& w) {
    if (!loaded) return {{"loaded", false}};
    return {{"loaded", loaded},
            {"headerValid", w.HeaderValid},
            {"formatTag", w.FormatTag},
            {"channels", w.ChannelCount},
            {"sampleRate", w.SamplesPerSecond},
            {"bytesPerSecond", w.BytesPerSecond},
            {"blockAlign", w.BlockAlign},
            {"bitsPerSample", w.BitsPerSample},
            {"sampleCount", w.SampleCount},
            {"dataBytes", w.DataBytes},
            {"duration", w.Duration()}};
}

nlohmann::ordered_json MpegJson(bool loaded, const TMpegHeader& m) {
    if (!loaded) return {{"loaded", false}};
    const FrameInfo& f = m.Frame;
    nlohmann::ordered_json j = {{"loaded", loaded},
                                {"valid", m.IsValidAudio()},
                                {"found", f.Found},
                                {"position", f.Position},
                                {"frameLength", f.Length}};
    const char* version = f.Found ? VersionText(f.VersionCode) : nullptr;
    j["version"] = version ? nlohmann::ordered_json(version) : nlohmann::ordered_json(nullptr);
    j["layer"] =
        f.Found ? nlohmann::ordered_json(4 - f.LayerCode) : nlohmann::ordered_json(nullptr);
    j["sampleRate"] = f.Found ? FrameSampleRate(f) : 0;
    j["mode"] = f.Found ? nlohmann::ordered_json(f.ModeCode) : nlohmann::ordered_json(nullptr);
    j["bitrate"] = m.BitRate();
    j["duration"] = m.Duration();
    j["vbr"] = m.VBR.Present ? nlohmann::ordered_json(m.VBR.Tag) : nlohmann::ordered_json(nullptr);
    j["frames"] = m.VBR.FrameCount;
    j["bytes"] = m.VBR.ByteCount;
    j["id3v2Size"] = m.ID3v2Tag.Size;
    j["id3v1"] = m.ID3v1Tag.TagPresent;
    j["encoder"] = m.EncoderText;
    return j;
}

nlohmann::ordered_json FieldsJson(const std::vector<std::pair<std::string, std::string>>& fields) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [key, value] : fields)
        if (!j.contains(key)) j[key] = value;
    return j;
}

// What the file says about itself: a WAV's INFO, "id3 " and "bext" chunks, an MP3's ID3v2 text
// frames and ID3v1 fields, the Vorbis comments of FLAC and Ogg files, an ID3v2 tag in a FLAC or
// AIFF file, an AIFF's text chunks, and the pictures carried over; a source the file lacks is
// left out.
nlohmann::ordered_json TagsJson(const std::string& path, TFileType type) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (type == TFileType::WAV) {
        const TWavTagSources s = ReadWavTagSources(path);
        if (s.HasInfo) j["INFO"] = FieldsJson(s.InfoFields);
        if (s.HasId3) j["id3"] = FieldsJson(s.Id3Fields);
        if (s.HasBext) j["bext"] = FieldsJson(s.BextFields);
    } else if (type == TFileType::MP3) {
        for (const auto& [source, fields] : ReadMp3TagReport(path))
            j[source] = FieldsJson(fields);
    } else if (type != TFileType::NotSupported && type != TFileType::CUE) {
        const TAudioTagSources s = ReadAudioTagSources(path);
        if (s.HasComments) j["vorbis"] = FieldsJson(s.CommentFields);
        if (s.HasId3) j["id3"] = FieldsJson(s.Id3Fields);
        if (s.HasChunks) j["aiff"] = FieldsJson(s.ChunkFields);
        const TTagData merged = MergeAudioTags(s);
        if (!merged.Pictures.empty()) {
            nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
            for (const TTagPicture& p : merged.Pictures)
                pictures.push_back(
                    {{"mimeType", p.MimeType}, {"type", p.Type}, {"bytes", p.Data.size()}});
            j["pictures"] = pictures;
        }
    }
    return j;
}

// The ReplayGain an MP3's ID3v2 tag states (and the gain put into its audio), whatever the case of
// its descriptions; null where it states none.
nlohmann::ordered_json ReplayGainJson(const std::string& path) {
    const std::pair<const char*, const char*> keys[] = {{"trackGain", "REPLAYGAIN_TRACK_GAIN"},
                                                        {"trackPeak", "REPLAYGAIN_TRACK_PEAK"},
                                                        {"albumGain", "REPLAYGAIN_ALBUM_GAIN"},
                                                        {"albumPeak", "REPLAYGAIN_ALBUM_PEAK"},
                                                        {"appliedGain", kAppliedGainTag}};
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, unused] : keys)
        j[name] = nullptr;
    for (const auto& [source, fields] : ReadMp3TagReport(path)) {
        if (source != "id3v2") continue;
        for (const auto& [id, value] : fields) {
            std::string upper = id;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            for (const auto& [name, description] : keys)
                if (upper == std::string("TXXX:") + description) j[name] = value;
        }
    }
    return j;
}

nlohmann::ordered_json AudioJson(bool loaded, const TAudioHeader& a) {
    if (!loaded) return {{"loaded", false}};
    nlohmann::ordered_json j = {{"loaded", loaded}};
    j["format"] = a.Recognised() ? nlohmann::ordered_json(AudioFormatName(a.Format))
                                 : nlohmann::ordered_json(nullptr);
    j["channels"] = a.Channels;
    j["sampleRate"] = a.SampleRate;
    j["bitsPerSample"] = a.BitsPerSample;
    j["sampleFrames"] = a.SampleFrames;
    j["duration"] = a.Duration();
    j["compression"] = a.Compression;
    j["id3v2Size"] = a.Id3v2Size;
    return j;
}

// A sheet's album and tracks: where each starts and how long it is, in seconds of its image, as
// the conversion will cut it; a sheet that cannot be converted says why.
nlohmann::ordered_json CueJson(const std::string& path) {
    TCueSheet sheet;
    std::string error;
    if (!LoadCueSheet(path, sheet, error)) return {{"error", error}};
    const TSheetTracks cut = ResolveCueSheet(path);
    nlohmann::ordered_json j = {{"title", sheet.Title}, {"performer", sheet.Performer}};
    j["image"] = cut.Tracks.empty() ? nlohmann::ordered_json(nullptr)
                                    : nlohmann::ordered_json(cut.Tracks.front().Image);
    if (!cut.Error.empty()) j["error"] = cut.Error;
    uint32_t rate = 0;
    if (!cut.Tracks.empty()) {
        TAudioHeader header;
        TWavHeader wav;
        if (wav.Load(cut.Tracks.front().Image) && wav.HeaderValid)
            rate = wav.SamplesPerSecond;
        else if (header.Load(cut.Tracks.front().Image))
            rate = header.SampleRate;
    }
    nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
    for (size_t i = 0; i < sheet.Tracks.size(); ++i) {
        const TCueTrack& t = sheet.Tracks[i];
        nlohmann::ordered_json track = {{"number", t.Number}};
        if (i < cut.Tracks.size() && rate > 0) {
            const TImagePart& part = cut.Tracks[i];
            track["start"] = double(part.FirstFrame) / rate;
            track["length"] = part.Frames >= 0 ? nlohmann::ordered_json(double(part.Frames) / rate)
                                               : nlohmann::ordered_json(nullptr);
        } else {
            // Without an image only the sheet's own times are known.
            track["start"] = t.Index01 >= 0
                                 ? nlohmann::ordered_json(double(t.Index01) / kCueFramesPerSecond)
                                 : nlohmann::ordered_json(nullptr);
            track["length"] = nullptr;
        }
        track["title"] = t.Title;
        track["performer"] = t.Performer.empty() ? sheet.Performer : t.Performer;
        tracks.push_back(track);
    }
    j["tracks"] = tracks;
    return j;
}

int Run(const IdentifyOptions& opt) {
    int status = 0;
    for (const std::string& path : opt.files) {
        // Both readers run on every file so that both halves of the report are filled; the type
        // is decided from them exactly as the file list decides it.
        TWavHeader wav;
        TMpegHeader mpeg;
        const bool wavLoaded = wav.Load(path);
        const bool mpegLoaded = mpeg.Load(path);
        TAudioHeader audio;
        const bool audioLoaded = audio.Load(path);
        TIdentifyResult id = IdentifyFromReaders(wavLoaded, wav.HeaderValid, mpegLoaded,
                                                 mpeg.IsValidAudio(), audio.Format);
        if (IsCueSheetName(path)) {
            if (const TIdentifyResult sheet = IdentifyFile(path); sheet.Type == TFileType::CUE)
                id = sheet;
        }
        const uint64_t size = FindFileSize(path);
        const std::string sizeText = FileSizeText(static_cast<int64_t>(size));
        if (!id.Supported()) status = 1;

        if (opt.json) {
            nlohmann::ordered_json j = {{"path", path}};
            j["type"] = id.Supported() ? nlohmann::ordered_json(FileTypeName(id.Type))
                                       : nlohmann::ordered_json(nullptr);
            j["size"] = size;
            j["sizeText"] = sizeText;
            // How long every kind of source plays, as the file list adds it up.
            j["length"] = id.Supported() ? IdentifyWithLength(path).Seconds : 0.0;
            j["wav"] = WavJson(wavLoaded, wav);
            j["mpeg"] = MpegJson(mpegLoaded, mpeg);
            j["tags"] = TagsJson(path, id.Type);
            if (id.Type == TFileType::MP3) j["replayGain"] = ReplayGainJson(path);
            j["audio"] = AudioJson(audioLoaded, audio);
            if (id.Type == TFileType::CUE) j["cue"] = CueJson(path);
            // Paths and the encoder texts found in files need not be UTF-8.
            std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << '\n';
        } else {
            std::cout << (id.Supported() ? FileTypeName(id.Type) : "-") << '\t' << sizeText << '\t'
                      << path << '\n';
        }
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "tessaline-cli: cannot write the report\n";
        return 2;
    }
    return status;
}

} // namespace

CommandRunner AddIdentifyCommand(CLI::App& app) {
    auto opt = std::make_shared<IdentifyOptions>();
    CLI::App* sub = app.add_subcommand(
        "identify",
        "Tell the type of each file (WAV, MP3, FLAC, AIFF, OGG, OPUS, CUE or -) as the file "
        "list would; "
        "exit code 1 when a file is not supported");
    sub->add_flag("--json", opt->json,
                  "One JSON object per file with every reader's fields and the file's tags");
    sub->add_option("FILE", opt->files, "Files to identify")->required();
    return [opt] { return Run(*opt); };
}
