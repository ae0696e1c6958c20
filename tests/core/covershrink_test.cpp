// Covers made small for devices: pictures made here with GdkPixbuf (a large PNG with transparency,
// baseline JPEGs in and over the size, damaged and hostile bytes) go through the shrinking, the
// cover-file copy and the output tag, and what comes out is read back with GdkPixbuf.
#include "core/tags/CoverShrink.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/OutputTag.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// Left half opaque red; right half fully transparent over black, which shows only where the
// transparency is dropped instead of laid on white.
Pixbuf HalfTransparent(int width, int height) {
    Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    guchar* pixels = gdk_pixbuf_get_pixels(p.get());
    const int stride = gdk_pixbuf_get_rowstride(p.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* px = pixels + y * stride + x * 4;
            const bool left = x < width / 2;
            px[0] = left ? 255 : 0;
            px[1] = px[2] = 0;
            px[3] = left ? 255 : 0;
        }
    return p;
}

Pixbuf Opaque(int width, int height) {
    Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    gdk_pixbuf_fill(p.get(), 0x3060C0FFu);
    return p;
}

std::vector<uint8_t> Save(GdkPixbuf* p, const char* type) {
    gchar* bytes = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &bytes, &size, type, &error, nullptr));
    std::vector<uint8_t> out(bytes, bytes + size);
    g_free(bytes);
    return out;
}

Pixbuf Load(const std::vector<uint8_t>& bytes) {
    const std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
    GdkPixbufLoader* l = loader.get();
    if (!gdk_pixbuf_loader_write(l, bytes.data(), bytes.size(), nullptr)) return nullptr;
    if (!gdk_pixbuf_loader_close(l, nullptr)) return nullptr;
    GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l);
    return Pixbuf(p ? GDK_PIXBUF(g_object_ref(p)) : nullptr);
}

// The frame markers (0xC0 baseline, 0xC2 progressive, ...) before the first scan.
std::vector<uint8_t> FrameMarkers(const std::vector<uint8_t>& d) {
    std::vector<uint8_t> found;
    for (size_t at = 2; at + 4 <= d.size() && d[at] == 0xFF;) {
        const uint8_t m = d[at + 1];
        if (m == 0xDA || m == 0xD9) break;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) found.push_back(m);
        at += 2 + (size_t(d[at + 2]) << 8 | d[at + 3]);
    }
    return found;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header promises width x height pixels, with a few bytes of their data (where a
// decoder learns the size) and its end.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    Bytes ihdr;
    ihdr.text("IHDR").be32(width).be32(height).u8(8).u8(6).u8(0).u8(0).u8(0);
    Bytes idat;
    idat.text("IDAT").u8(0x78).u8(0x9C).fill(30, 0);
    Bytes png;
    png.u8(0x89).text("PNG").u8(0x0D).u8(0x0A).u8(0x1A).u8(0x0A);
    png.be32(13).raw(ihdr).be32(Crc32(ihdr.data().data(), ihdr.size()));
    png.be32(uint32_t(idat.size() - 4)).raw(idat).be32(Crc32(idat.data().data(), idat.size()));
    png.be32(0).text("IEND").be32(0xAE426082u);
    return png;
}

// A picture of noise, which no encoder makes much smaller than its pixels.
Pixbuf Noise(int width, int height) {
    Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    guchar* pixels = gdk_pixbuf_get_pixels(p.get());
    uint32_t x = 12345;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i) {
            x = x * 1103515245u + 12345u;
            pixels[y * gdk_pixbuf_get_rowstride(p.get()) + i] = guchar(x >> 24);
        }
    return p;
}

} // namespace

TEST(CoverShrink, MakesBaselineJpegsWithinTheSize) {
    const Pixbuf big = HalfTransparent(3000, 2000);
    TTagPicture picture{"image/png", 3, "front", Save(big.get(), "png")};
    ASSERT_EQ(ShrinkPicture(picture, 500, 85), "");
    EXPECT_EQ(picture.MimeType, "image/jpeg");
    EXPECT_EQ(picture.Description, "front");
    ASSERT_GE(picture.Data.size(), 2u);
    EXPECT_EQ(picture.Data[0], 0xFF);
    EXPECT_EQ(picture.Data[1], 0xD8);
    EXPECT_EQ(FrameMarkers(picture.Data), std::vector<uint8_t>{0xC0});
    const Pixbuf back = Load(picture.Data);
    ASSERT_TRUE(back);
    EXPECT_EQ(gdk_pixbuf_get_width(back.get()), 500);
    EXPECT_EQ(gdk_pixbuf_get_height(back.get()), 333);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(back.get()));
    const guchar* px = gdk_pixbuf_get_pixels(back.get());
    const int stride = gdk_pixbuf_get_rowstride(back.get());
    const guchar* left = px + 166 * stride + 100 * 3;
    const guchar* right = px + 166 * stride + 400 * 3;
    EXPECT_GT(left[0], 230);
    EXPECT_LT(left[1], 30);
    EXPECT_GT(right[0], 240); // white, not the black under the transparency
    EXPECT_GT(right[1], 240);
    EXPECT_GT(right[2], 240);

    // A tall baseline JPEG over the size: its longer side is the one held to it.
    const Pixbuf tall = Opaque(600, 1200);
    TTagPicture jpeg{"image/jpeg", 3, "", Save(tall.get(), "jpeg")};
    ASSERT_EQ(ShrinkPicture(jpeg, 500, 85), "");
    const Pixbuf tallBack = Load(jpeg.Data);
    ASSERT_TRUE(tallBack);
    EXPECT_EQ(gdk_pixbuf_get_width(tallBack.get()), 250);
    EXPECT_EQ(gdk_pixbuf_get_height(tallBack.get()), 500);
}

TEST(CoverShrink, LeavesFitPicturesAndRefusesWhatItCannotDecode) {
    const Pixbuf small = Opaque(400, 300);
    const std::vector<uint8_t> baseline = Save(small.get(), "jpeg");
    ASSERT_EQ(FrameMarkers(baseline), std::vector<uint8_t>{0xC0});
    // The same picture marked progressive: within the size, yet no baseline picture to pass on.
    std::vector<uint8_t> progressive = baseline;
    for (size_t i = 2; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xC0) {
            progressive[i + 1] = 0xC2;
            break;
        }
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 131u >> 2);
    std::vector<uint8_t> cut = Save(Noise(300, 300).get(), "png");
    cut.resize(cut.size() / 2);

    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        bool changes;
        const char* reason; // part of the reason, "" when it succeeds
    };
    const Row rows[] = {
        {"baseline JPEG within the size", baseline, false, ""},
        {"PNG within the size", Save(small.get(), "png"), true, ""},
        {"progressive JPEG", progressive, false, "cannot be decoded"},
        {"garbage", garbage, false, "neither a JPEG nor a PNG"},
        {"JPEG start, garbage after",
         [&] {
             std::vector<uint8_t> d = {0xFF, 0xD8, 0xFF};
             d.insert(d.end(), garbage.begin(), garbage.end());
             return d;
         }(),
         false, "cannot be decoded"},
        {"PNG cut in half", cut, false, "cannot be decoded"},
        // 40000 x 40000 would be 6 GB decoded: refused from its header, before any allocation.
        {"PNG of 1.6 gigapixels", PngHeaderOnly(40000, 40000), false, "40000 x 40000 pixels"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TTagPicture picture{"image/x-whatever", 4, "d", row.data};
        const std::string why = ShrinkPicture(picture, 500, 85);
        if (*row.reason) {
            EXPECT_NE(why.find(row.reason), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, "");
        }
        EXPECT_EQ(picture.Data != row.data, row.changes);
        EXPECT_EQ(picture.MimeType, *row.reason ? "image/x-whatever" : "image/jpeg");
        EXPECT_EQ(picture.Type, 4);
    }
}

TEST(CoverShrink, CoverFilesAreCopiedShrunkOrNotAtAll) {
    TempDir dir;
    WriteFile(dir / "cover.png", Save(HalfTransparent(1000, 1000).get(), "png"));
    ASSERT_EQ(ShrinkCoverFile((dir / "cover.png").string(), (dir / "folder.jpg").string(), 200, 80),
              "");
    const Pixbuf back = Load(ReadFile(dir / "folder.jpg"));
    ASSERT_TRUE(back);
    EXPECT_EQ(gdk_pixbuf_get_width(back.get()), 200);

    WriteText(dir / "broken.jpg", "not a picture");
    const std::string why =
        ShrinkCoverFile((dir / "broken.jpg").string(), (dir / "out.jpg").string(), 200, 80);
    EXPECT_NE(why.find((dir / "broken.jpg").string()), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(dir / "out.jpg"));

    // The write gate refuses a folder in the target's place; what was there stays.
    fs::create_directory(dir / "taken.jpg");
    const std::string refused =
        ShrinkCoverFile((dir / "cover.png").string(), (dir / "taken.jpg").string(), 200, 80);
    EXPECT_EQ(refused.rfind("Cannot create file " + (dir / "taken.jpg").string(), 0), 0u)
        << refused;
    EXPECT_TRUE(fs::is_directory(dir / "taken.jpg"));
}

TEST(CoverShrink, OutputTagsCarryShrunkPictures) {
    const std::vector<uint8_t> png = Save(HalfTransparent(1200, 900).get(), "png");
    struct Row {
        const char* name;
        std::vector<uint8_t> picture;
        int maxSide;
        int side; // the longer side of the tag's picture; 0: no picture
        bool warns;
    };
    const Row rows[] = {
        {"shrunk", png, 300, 300, false},
        {"as it is", png, 0, 1200, false},
        {"undecodable, left out", std::vector<uint8_t>(500, 0x42), 300, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "in.wav",
                  TaggedWav({{"id3 ", Id3v2Bytes({{{"TIT2", "Cover"}}, {}, "", row.picture, 4})}}));
        TTagOptions options;
        options.CoverMaxSide = row.maxSide;
        const TOutputTag tag = BuildOutputTag((dir / "in.wav").string(), options, "note");
        EXPECT_EQ(!tag.Warning.empty(), row.warns) << tag.Warning;
        TTagData back;
        ASSERT_TRUE(ReadId3v2Bytes(tag.Front.data(), tag.Front.size(), back));
        EXPECT_EQ(back.Get(TTagField::Title), "Cover");
        if (row.side == 0) {
            EXPECT_TRUE(back.Pictures.empty());
            continue;
        }
        ASSERT_EQ(back.Pictures.size(), 1u);
        EXPECT_EQ(back.Pictures[0].MimeType, row.maxSide ? "image/jpeg" : "image/png");
        const Pixbuf p = Load(back.Pictures[0].Data);
        ASSERT_TRUE(p);
        EXPECT_EQ(std::max(gdk_pixbuf_get_width(p.get()), gdk_pixbuf_get_height(p.get())),
                  row.side);
    }
}
