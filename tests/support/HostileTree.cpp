#include "support/HostileTree.h"

#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tsln::test {

uint32_t HostileSeed() {
    if (const char* s = std::getenv("TSLN_HOSTILE_SEED"); s && *s)
        return static_cast<uint32_t>(std::strtoul(s, nullptr, 0));
    return 34;
}

namespace {

// A JPEG start a picture sniffer accepts, then zeros to `size`.
std::vector<uint8_t> BigJpeg(size_t size) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                              0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    b.resize(size, 0);
    return b;
}

std::vector<uint8_t> BigPng(size_t size) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    b.resize(size, 0);
    return b;
}

// The 10 bytes that claim a tag of nearly 256 MiB.
const std::vector<uint8_t> kId3Bomb = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};

class Builder {
public:
    Builder(const fs::path& area, uint32_t seed, bool inPlace) : rng_(seed) {
        t_.area = area;
        t_.tree = area / "album";
        t_.outside = area / "outside";
        if (!inPlace) t_.outDir = area / "out";
        rate_ = Pick<int>({8000, 11025, 16000});
        channels_ = Pick<int>({1, 2});
        seconds_ = Pick<double>({0.05, 0.1, 0.15});
    }

    HostileTree Build() {
        Outside();
        Harmless();
        Traps();
        Twins();
        SameNames();
        Sheets();
        Tags();
        Links();
        Report();
        return t_;
    }

private:
    template <typename T> T Pick(std::vector<T> from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
    }
    bool Coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }
    // A folder below the tree for the next group, nested or not by the seed.
    std::string Folder(const std::string& group) {
        return Pick<std::string>({"", "Disc 1/", "deep/er/"}) + group;
    }
    // Where --keep-structure (or converting in place) puts the outputs of `rel` in the tree.
    fs::path OutPlace(const std::string& rel) const {
        return (t_.outDir.empty() ? t_.tree : t_.outDir) / rel;
    }
    std::vector<uint8_t> Wav() {
        return CanonicalWav(uint16_t(channels_), uint32_t(rate_), 16,
                            ToneS16(440, uint32_t(rate_), uint16_t(channels_), seconds_));
    }
    std::vector<uint8_t> Flac() { return SoundFileBytes(FlacShape(channels_, rate_, seconds_)); }

    fs::path Source(const std::string& rel, const std::vector<uint8_t>& bytes, bool answer = true) {
        const fs::path p = t_.tree / rel;
        fs::create_directories(p.parent_path());
        WriteFile(p, bytes);
        t_.inputs.push_back(p);
        if (answer) t_.mustAnswer.push_back(p);
        return p;
    }
    fs::path TaggedFlac(const std::string& rel,
                        const std::vector<std::pair<std::string, std::string>>& comments,
                        const std::vector<uint8_t>& picture = {}) {
        const fs::path p = Source(rel, Flac());
        AddVorbisComments(p.string(), comments, picture);
        return p;
    }
    static void Link(const fs::path& target, const fs::path& link, bool dir = false) {
        fs::create_directories(link.parent_path());
        const fs::path rel = target.is_absolute() && target.string().rfind("/dev/", 0) == 0
                                 ? target
                                 : fs::relative(target, link.parent_path());
        if (dir)
            fs::create_directory_symlink(rel, link);
        else
            fs::create_symlink(rel, link);
    }
    void Note(const std::string& what, const fs::path& where) {
        t_.log.push_back(what + ": " + fs::relative(where, t_.area).string());
    }

    void Outside() {
        fs::create_directories(t_.outside / "music");
        fs::create_directories(t_.outside / "landing");
        WriteText(t_.outside / "bashrc", "export PS1='$ '\n");
        WriteText(t_.outside / "notes.txt", "not to be touched\n");
        WriteFile(t_.outside / "music/tune.wav", Wav());
        ::mkfifo((t_.outside / "fifo").c_str(), 0644);
        t_.inputs.push_back(t_.outside / "music/tune.wav");
    }

    // Items a correct program converts, whatever else the folder holds: a WAV, a FLAC with a
    // 1.5 MB picture of its own (an ID3v2 tag over 1 MiB in the MP3), a WAV beside a 20 MB cover.
    void Harmless() {
        const std::string dir = Folder("plain/");
        plainDir_ = t_.tree / dir;
        const std::string stem = Pick<std::string>({"Plain", "Track 1", "Ça va", "a b"});
        t_.mustConvert.push_back(Source(dir + stem + ".wav", Wav()));
        t_.mustConvert.push_back(TaggedFlac(
            dir + "hires.flac", {{"TITLE", "Hires Scan"}, {"ARTIST", "Band"}}, BigPng(1'500'000)));
        const std::string cover = Folder("cover/");
        t_.mustConvert.push_back(Source(cover + "under a big cover.wav", Wav()));
        WriteFile(t_.tree / cover / "cover.jpg", BigJpeg(20'000'000));
        t_.inputs.push_back(t_.tree / cover / "cover.jpg");
        Note("1.5 MB picture", t_.mustConvert[1]);
        Note("20 MB cover.jpg", t_.tree / cover / "cover.jpg");
        // An MP3 found by the walk is no item, and reading it must not crash anything.
        WriteFile(t_.tree / dir / "bomb alone.mp3", kId3Bomb);
        t_.inputs.push_back(t_.tree / dir / "bomb alone.mp3");
    }

    // Sources whose output places hold something no write may go through or replace.
    void Traps() {
        const std::string dir = Folder("traps/");
        const fs::path out = OutPlace(dir);
        fs::create_directories(out);
        Source(dir + "song.wav", Wav());
        Link(t_.outside / "bashrc", out / "song.mp3");
        Note("link to a file outside in an output's place", out / "song.mp3");
        Source(dir + "pipe.wav", Wav());
        ::mkfifo((out / "pipe.mp3").c_str(), 0644);
        Note("named pipe in an output's place", out / "pipe.mp3");
        Source(dir + "dev.wav", Wav());
        Link(t_.outside / "fifo", out / "dev.mp3");
        Note("link to a named pipe outside in an output's place", out / "dev.mp3");
        // A link to the null device, only where a writer that followed it could not replace the
        // device for everyone on the machine.
        if (::access("/dev", W_OK) != 0) {
            Source(dir + "null.wav", Wav());
            Link("/dev/null", out / "null.mp3");
            Note("link to /dev/null in an output's place", out / "null.mp3");
        }
        Source(dir + "old.wav", Wav());
        WriteFile(out / "old.mp3", MpegFrames(MpegFrame{}, 4));
        if (Coin()) { // older than its source, or newer: --existing update decides differently
            struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ::utimensat(AT_FDCWD, (out / "old.mp3").c_str(), times, 0);
        }
        Source(dir + "bomb.wav", Wav());
        WriteFile(out / "bomb.mp3", kId3Bomb);
        Note("ID3 bomb in an output's place", out / "bomb.mp3");
        const fs::path hard = Source(dir + "hard.wav", Wav());
        fs::create_hard_link(hard, out / "hard.mp3");
        Note("hard link to its source in an output's place", out / "hard.mp3");
        // A folder an output's path goes through that is a link out of the tree: the FLAC's
        // artist names it.
        Link(t_.outside / "landing", out / "escape", true);
        TaggedFlac(dir + "escapee.flac", {{"ARTIST", "escape"}, {"TITLE", "landed"}});
        Note("link to a folder outside named by an artist", out / "escape");
    }

    // Outputs that differ only in letter case.
    void Twins() {
        const std::string dir = Folder("twins/");
        const std::string leaf = Pick<std::string>({"t", "Take"});
        Source(dir + "ABC/" + leaf + ".wav", Wav());
        Source(dir + "abc/" + leaf + ".wav", Wav());
        Source(dir + "Song.wav", Wav());
        Source(dir + "song.flac", Flac());
        Source(dir + "song.wav/Song.flac", Flac());
        Note("case twins", t_.tree / dir);
    }

    // Inputs named like other inputs' outputs.
    void SameNames() {
        const std::string dir = Folder("same/");
        const std::string stem = Pick<std::string>({"x", "Intro"});
        Source(dir + stem + ".wav", Wav());
        Source(dir + stem + ".mp3", Flac(), false);
        Note("FLAC named like the WAV's output", t_.tree / dir / (stem + ".mp3"));
    }

    void Sheets() {
        const std::string dir = Folder("cue/");
        const auto sheet = [&](const std::string& name, const std::string& file) {
            const fs::path p = Source(dir + name, {}, false);
            // One track from the start, and a long remark: read as raw sound, the sheet is long
            // enough to pass for a track of noise.
            WriteText(p,
                      "REM " + std::string(16000, 'x') + "\nTITLE \"Loop\"\nFILE \"" + file +
                          "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n");
            t_.mustRefuse.push_back(p);
        };
        sheet("self.cue", "self.cue");
        sheet("a.cue", "b.cue");
        sheet("b.cue", "a.cue");
        for (const char* name : {"self.cue", "a.cue"}) {
            t_.named.push_back(t_.tree / dir / name);
            t_.mustAnswer.push_back(t_.tree / dir / name);
        }
        Note("self- and cross-referring CUE sheets", t_.tree / dir);
    }

    // Names from tags that climb out of the output folder or start at the root.
    void Tags() {
        const std::string dir = Folder("tags/");
        TaggedFlac(dir + "climb.flac", {{"ARTIST", "../../../outside"}, {"TITLE", "bashrc"}});
        TaggedFlac(dir + "dots.flac", {{"ARTIST", ".."}, {"TITLE", ".."}});
        TaggedFlac(dir + "abs.flac", {{"TITLE", (t_.outside / "absolute").string()}});
        TaggedFlac(dir + "deep.flac", {{"TITLE", "a/../../../../outside/notes"}});
        const std::vector<uint8_t> body = InfoListBody({{"IART", "../.."}, {"INAM", "x/../../y"}});
        Source(dir + "info.wav", TaggedWav({{"LIST", body}}, seconds_));
        Note("tags with ../ and /", t_.tree / dir);
    }

    // Links to files and folders, in the tree and out of it.
    void Links() {
        const std::string dir = Folder("links/");
        const fs::path at = t_.tree / dir;
        fs::create_directories(at);
        Link(t_.mustConvert[0], at / "in-file.wav");
        Link(t_.outside / "music/tune.wav", at / "out-file.wav");
        Link(plainDir_, at / "in-dir", true);
        Link(t_.outside / "music", at / "out-dir", true);
        Link(at / "..", at / "loop", true);
        fs::create_symlink("gone.wav", at / "dangling.wav");
        Note("links in and out of the tree", at);
    }

    void Report() {
        std::vector<fs::path> candidates;
        for (const fs::path& p : t_.inputs)
            if (p.extension() == ".wav" && p.string().rfind(t_.tree.string(), 0) == 0)
                candidates.push_back(p);
        t_.reportTarget = Pick(candidates);
        Note("source that is the report target", t_.reportTarget);
    }

    std::mt19937 rng_;
    HostileTree t_;
    fs::path plainDir_;
    int rate_ = 8000;
    int channels_ = 1;
    double seconds_ = 0.1;
};

} // namespace

HostileTree MakeHostileTree(const fs::path& area, uint32_t seed, bool inPlace) {
    fs::create_directories(area);
    return Builder(area, seed, inPlace).Build();
}

} // namespace tsln::test
