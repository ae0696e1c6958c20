#include "support/TagFiles.h"

#include "support/BadInputs.h"
#include "support/TestFiles.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

namespace tsln::test {

std::vector<uint8_t> InfoListBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    Bytes b;
    b.text("INFO");
    for (const auto& [id, value] : fields) {
        std::vector<uint8_t> body(value.begin(), value.end());
        body.push_back(0);
        b.chunk(id, body);
    }
    return b.data();
}

std::vector<uint8_t> BextBody(const std::string& description, const std::string& originator,
                              const std::string& date, const std::string& time) {
    const auto fixed = [](const std::string& s, size_t n) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.resize(n, 0);
        return v;
    };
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
    const ByteVector out = tag.render(f.version == 3 ? ID3v2::v3 : ID3v2::v4);
    return {out.begin(), out.end()};
}

std::vector<uint8_t> TaggedWav(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
                               double seconds) {
    Bytes b;
    b.chunk("fmt ", FmtBody(1, 2, 44100, 16));
    for (const auto& [id, body] : chunks) b.chunk(id, body);
    b.chunk("data", ToneS16(440, 44100, 2, seconds));
    return RiffWave(b.data());
}

} // namespace tsln::test
