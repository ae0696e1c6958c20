/*
 * Produces tagged audio for tests in two ways. RIFF and AIFF chunks are laid out byte by byte,
 * with the INFO and bext bodies meant to be passed on as chunks of a WAV file. ID3v2 tags are
 * rendered in memory by TagLib, which also writes comments and cover art into FLAC, Opus and
 * Vorbis files already on disk. The disk files are changed in place, while the other builders
 * return new bytes.
 */
#include "support/TagFiles.h"

#include "support/BadInputs.h"
#include "support/TestFiles.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <stdexcept>

namespace tsln::test {

std::vector<uint8_t> InfoListBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    Bytes b;
    b.text("INFO");
    for (const auto& [id, value] : fields) {
        std::vector<uint8_t> body(value.begin(), value.end());
        // The terminating zero belongs to the value and counts in the chunk size: "abc" makes a
        // body of 4 bytes.
        body.push_back(0);
        b.chunk(id, body);
    }
    return b.data();
}

std::vector<uint8_t> BextBody(const std::string& description, const std::string& originator,
                              const std::string& date, const std::string& time) {
    // Fits text to a fixed field: longer text is cut, shorter text is filled with zeros, and text
    // of exactly n bytes has no terminator.
    const auto fixed = [](const std::string& s, size_t n) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.resize(n, 0);
        return v;
    };
    // The five text fields take 256 + 32 + 32 + 10 + 8 = 338 bytes, and the fill brings the body
    // to 602.
    return Bytes()
        .raw(fixed(description, 256))
        .raw(fixed(originator, 32))
        .raw(fixed("REF-1", 32))
        .raw(fixed(date, 10))
        .raw(fixed(time, 8))
        .fill(602 - 338)
        .data();
}

std::vector<uint8_t> Id3v2Bytes(const Id3Fixture& f) {
    using namespace TagLib;
    ID3v2::Tag tag;
    for (const auto& [id, value] : f.textFrames) {
        // The tag takes ownership of each frame handed to addFrame and deletes it, so the frames
        // made with new here are not freed by hand.
        auto* t = new ID3v2::TextIdentificationFrame(ByteVector(id.c_str()), String::UTF8);
        t->setText(String(value, String::UTF8));
        tag.addFrame(t);
    }
    for (const auto& [d, v] : f.userTexts) {
        auto* u = new ID3v2::UserTextIdentificationFrame(String::UTF8);
        u->setDescription(String(d, String::UTF8));
        u->setText(String(v, String::UTF8));
        tag.addFrame(u);
    }
    if (!f.comment.empty()) {
        auto* c = new ID3v2::CommentsFrame(String::UTF8);
        c->setText(String(f.comment, String::UTF8));
        tag.addFrame(c);
    }
    if (!f.picture.empty()) {
        auto* p = new ID3v2::AttachedPictureFrame;
        p->setMimeType("image/png");
        p->setType(ID3v2::AttachedPictureFrame::FrontCover);
        p->setDescription("cover");
        p->setPicture(ByteVector(reinterpret_cast<const char*>(f.picture.data()),
                                 static_cast<unsigned>(f.picture.size())));
        tag.addFrame(p);
    }
    // Any version other than 3 renders as ID3v2.4.
    const ByteVector out = tag.render(f.version == 3 ? ID3v2::v3 : ID3v2::v4);
    return {out.begin(), out.end()};
}

std::vector<uint8_t>
TaggedWav(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks, double seconds) {
    Bytes b;
    // The rate and channel count here must agree with those given to the tone below. The extra
    // chunks go in between, so a reader meets them before the sound.
    b.chunk("fmt ", FmtBody(1, 2, 44100, 16));
    for (const auto& [id, body] : chunks)
        b.chunk(id, body);
    b.chunk("data", ToneS16(440, 44100, 2, seconds));
    return RiffWave(b.data());
}

namespace {

void FillComments(TagLib::Ogg::XiphComment& xiph,
                  const std::vector<std::pair<std::string, std::string>>& comments) {
    // The false keeps earlier values, so a key listed twice ends up with two values.
    for (const auto& [key, value] : comments)
        xiph.addField(TagLib::String(key, TagLib::String::UTF8),
                      TagLib::String(value, TagLib::String::UTF8), false);
}

// The caller gets ownership and passes it on through addPicture, after which TagLib deletes the
// picture.
TagLib::FLAC::Picture* Cover(const std::vector<uint8_t>& png) {
    auto* p = new TagLib::FLAC::Picture;
    p->setType(TagLib::FLAC::Picture::FrontCover);
    p->setMimeType("image/png");
    p->setDescription("cover");
    p->setData(TagLib::ByteVector(reinterpret_cast<const char*>(png.data()),
                                  static_cast<unsigned>(png.size())));
    return p;
}

template <class OggFile>
bool TagOgg(const std::string& path,
            const std::vector<std::pair<std::string, std::string>>& comments,
            const std::vector<uint8_t>& picture) {
    // The false skips reading the audio properties, which tagging does not need.
    OggFile file(path.c_str(), false);
    if (!file.isValid()) return false;
    FillComments(*file.tag(), comments);
    if (!picture.empty()) file.tag()->addPicture(Cover(picture));
    return file.save();
}

} // namespace

void AddVorbisComments(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& comments,
                       const std::vector<uint8_t>& picture) {
    bool saved = false;
    // The kinds are tried by opening the file, not by its extension. A file that is neither FLAC
    // nor Opus goes to the Vorbis attempt, whose own validity check returns false for anything
    // else and so leads to the throw.
    if (TagLib::FLAC::File flac(path.c_str(), false); flac.isValid()) {
        // The true creates a comment block when the file has none, so the pointer can be
        // dereferenced.
        FillComments(*flac.xiphComment(true), comments);
        if (!picture.empty()) flac.addPicture(Cover(picture));
        saved = flac.save();
    } else if (TagLib::Ogg::Opus::File opus(path.c_str(), false); opus.isValid()) {
        saved = TagOgg<TagLib::Ogg::Opus::File>(path, comments, picture);
    } else {
        saved = TagOgg<TagLib::Ogg::Vorbis::File>(path, comments, picture);
    }
    if (!saved) throw std::runtime_error("TagLib could not tag " + path);
}

std::vector<uint8_t>
WithAiffChunks(const std::vector<uint8_t>& aiff,
               const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    // Keeps the FORM id, its size and the form type; the input must hold at least these 12 bytes.
    // The new chunks follow directly, ahead of the file's own.
    std::vector<uint8_t> out(aiff.begin(), aiff.begin() + 12);
    for (const auto& [id, body] : chunks) {
        out.insert(out.end(), id.begin(), id.end());
        const auto n = static_cast<uint32_t>(body.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(n >> shift));
        out.insert(out.end(), body.begin(), body.end());
        // Chunks start on even offsets, and the pad byte is not counted in the chunk's size: a
        // 5-byte body states 5 and takes up 6.
        if (n & 1) out.push_back(0);
    }
    out.insert(out.end(), aiff.begin() + 12, aiff.end());
    // The FORM size leaves out its own id and size field, 8 bytes, and has to be rewritten, high
    // byte first, now that the file has grown.
    const auto form = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = static_cast<uint8_t>(form >> (24 - 8 * i));
    return out;
}

} // namespace tsln::test
