#include "core/tags/CoverShrink.h"

#include "core/io/AtomicFile.h"
#include "core/io/ReadOnlyFile.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

enum class TImageKind { None, Jpeg, Png };

TImageKind KindOf(const std::vector<uint8_t>& d) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return TImageKind::Jpeg;
    if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) return TImageKind::Png;
    return TImageKind::None;
}

// The frame header of a JPEG: which coding (0xC0 baseline, 0xC2 progressive, ...) and its size.
struct TJpegFrame {
    uint8_t marker = 0;
    int width = 0, height = 0;
};

// Walks the markers before the first scan; a marker = 0 when no frame header comes before it.
TJpegFrame ReadJpegFrame(const std::vector<uint8_t>& d) {
    TJpegFrame frame;
    size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) return frame;
        const uint8_t m = d[at + 1];
        if (m == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { // no length of their own
            at += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return frame;
        const size_t length = size_t(d[at + 2]) << 8 | d[at + 3];
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (length < 7 || at + 2 + length > d.size()) return frame;
            frame.marker = m;
            frame.height = d[at + 5] << 8 | d[at + 6];
            frame.width = d[at + 7] << 8 | d[at + 8];
            return frame;
        }
        at += 2 + length;
    }
    return frame;
}

struct TLoad {
    bool tooLarge = false;
    int width = 0, height = 0;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* load = static_cast<TLoad*>(data);
    load->width = width;
    load->height = height;
    if (int64_t(width) * int64_t(height) > kMaxCoverPixels) {
        load->tooLarge = true;
        // The loaders give up on an empty size before they allocate anything.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

struct TUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T> using TRef = std::unique_ptr<T, TUnref>;

std::string GErrorText(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::string ShrinkPicture(TTagPicture& picture, int maxSide, int jpegQuality) {
    const TImageKind kind = KindOf(picture.Data);
    if (kind == TImageKind::None) return "the picture is neither a JPEG nor a PNG image";
    maxSide = std::max(1, maxSide);
    if (kind == TImageKind::Jpeg) {
        const TJpegFrame frame = ReadJpegFrame(picture.Data);
        if (frame.marker == 0xC0 && frame.width > 0 && frame.height > 0 &&
            std::max(frame.width, frame.height) <= maxSide) {
            picture.MimeType = "image/jpeg";
            return {};
        }
    }

    // The PNG loader shows a cut file as far as it goes, the rest blank, and says nothing: a whole
    // file ends its chunks with IEND.
    static const uint8_t iend[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    if (kind == TImageKind::Png &&
        std::search(picture.Data.begin(), picture.Data.end(), iend, iend + 8) == picture.Data.end())
        return "the picture cannot be decoded (the PNG image is cut short)";

    GError* error = nullptr;
    TRef<GdkPixbufLoader> loader(
        gdk_pixbuf_loader_new_with_type(kind == TImageKind::Jpeg ? "jpeg" : "png", &error));
    if (!loader) return "the picture cannot be decoded (" + GErrorText(error, "no loader") + ")";
    TLoad load;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &load);
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), picture.Data.data(), picture.Data.size(), &error);
    std::string why = written ? std::string() : GErrorText(error, "damaged");
    error = nullptr;
    // Closing finishes the image or says what it lacks; a failed write has closed the loader.
    if (written && !gdk_pixbuf_loader_close(loader.get(), &error))
        why = GErrorText(error, "damaged");
    if (load.tooLarge)
        return "the picture has " + std::to_string(load.width) + " x " +
               std::to_string(load.height) + " pixels, more than " +
               std::to_string(kMaxCoverPixels >> 20) + " megapixels are decoded";
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!why.empty() || !decoded) return "the picture cannot be decoded (" + why + ")";
    // A camera's picture may stand on its side until its orientation is applied; the JPEG written
    // carries no orientation of its own.
    TRef<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
    GdkPixbuf* source = upright ? upright.get() : decoded;

    const int width = gdk_pixbuf_get_width(source), height = gdk_pixbuf_get_height(source);
    const double scale = std::min(1.0, double(maxSide) / double(std::max(width, height)));
    const int w = std::max(1, int(std::lround(width * scale)));
    const int h = std::max(1, int(std::lround(height * scale)));
    TRef<GdkPixbuf> out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
    if (!out)
        return "the picture cannot be decoded (no memory for " + std::to_string(w) + " x " +
               std::to_string(h) + " pixels)";
    // Scaled and laid on white in one pass: a transparent background shows white, as the
    // players that show PNG covers draw it.
    gdk_pixbuf_fill(out.get(), 0xFFFFFFFFu);
    gdk_pixbuf_composite(source, out.get(), 0, 0, w, h, 0, 0, double(w) / width, double(h) / height,
                         GDK_INTERP_BILINEAR, 255);

    const std::string quality = std::to_string(std::clamp(jpegQuality, 1, 100));
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(out.get(), &bytes, &size, "jpeg", &error, "quality",
                                   quality.c_str(), nullptr))
        return "the picture cannot be written as JPEG (" + GErrorText(error, "failed") + ")";
    picture.Data.assign(reinterpret_cast<const uint8_t*>(bytes),
                        reinterpret_cast<const uint8_t*>(bytes) + size);
    g_free(bytes);
    picture.MimeType = "image/jpeg";
    return {};
}

std::string ShrinkCoverFile(const std::string& from, const std::string& to, int maxSide,
                            int jpegQuality) {
    TReadOnlyFile in;
    if (!in.Open(from)) return "Cannot open file " + from + ": " + WhyNotReadable(from);
    if (uint64_t(in.Size()) > kMaxPictureBytes)
        return PictureLeftOut("the cover file " + from, uint64_t(in.Size()));
    TTagPicture picture;
    picture.Data.resize(size_t(in.Size()));
    if (in.ReadAt(0, picture.Data.data(), picture.Data.size()) != picture.Data.size())
        return "Read Error: " + from + ": the file ended early";
    in.Close();
    if (std::string why = ShrinkPicture(picture, maxSide, jpegQuality); !why.empty())
        return "the cover file " + from + ": " + why;
    TAtomicFile out(to);
    if (const int e = out.Create()) return "Cannot create file " + to + ": " + out.Why(e);
    if (const int e = out.Write(picture.Data.data(), picture.Data.size()))
        return FailureText("Write Error", to, e);
    if (const int e = out.Commit()) return FailureText("Write Error", to, e);
    return {};
}
