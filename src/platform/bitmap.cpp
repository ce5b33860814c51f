/*
 * Draws in a 32-bit cairo image held in memory, then turns it into a palette GIF, as bytes or as a
 * file. Lines and boxes are written straight into the pixel buffer while text goes through Pango
 * and cairo, so code that touches the buffer flushes the surface first and marks it dirty after
 * writing. Drawing on an empty bitmap does nothing, but asking for its GIF throws. Saving encodes
 * the picture, or takes the bytes from a GifMemo whose kept pixels still match, and passes them to
 * WriteGif. ReadGif is the separate way back, from a file to palette indices.
 */
#include "platform/bitmap.h"

#include "platform/atomic_file.h"
#include "platform/translation.h"

#include <cairo.h>
#include <gif_lib.h>
#include <pango/pangocairo.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace qrv {

// Owns the image and the context that draws on it. A pixel is one 32-bit word, 0xRRGGBB with an
// unused top byte, which is why readers mask with 0xFFFFFF.
struct TBitmap::Surface {
    cairo_surface_t* image = nullptr;
    cairo_t* cr = nullptr;
    ~Surface() {
        if (cr) cairo_destroy(cr);
        if (image) cairo_surface_destroy(image);
    }
    uint32_t* Row(int y) {
        // The stride is in bytes and may exceed width * 4, so the row is found by byte offset
        // before the cast to pixels.
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image) +
                                           static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(image));
    }
};

namespace {

void SetSourceRgb(cairo_t* cr, uint32_t rgb) {
    // Cairo takes channels from 0 to 1: 0xFF8000 becomes 1.0, 128/255 and 0.
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// A layout with hinting and antialiasing off, at the desktop's 96 dots per inch.
PangoLayout* MakeLayout(cairo_t* cr, const std::string& text, const BitmapFont& font) {
    // The caller owns the layout and must release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* context = pango_layout_get_context(layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96);
    // The context was changed after the layout was made from it, so the layout has to be told, or
    // it could keep results from the old options and resolution.
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    // Pango counts in 1/1024 points, and a size of 0 or less becomes 1 point. At 96 dots per inch,
    // 9 points come to 12 pixels.
    pango_font_description_set_size(description, std::max(1, font.sizePoints) * PANGO_SCALE);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

// A scratch context for measuring when the bitmap has no surface.
cairo_t* MeasureContext() {
    // Made on the first call and kept for the life of the process. One pixel is enough, since
    // measuring paints nothing.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

// The encoder's output callback: UserData is the string given to EGifOpen. Returning the full
// count tells the library that the write succeeded.
int WriteToString(GifFileType* gif, const GifByteType* bytes, int count) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
    return count;
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, uint32_t background)
    : width_(std::max(0, width)), height_(std::max(0, height)), background_(background & 0xFFFFFF) {
    // Negative sizes were already raised to 0, so such a bitmap stays without a surface and the
    // drawing methods must test Empty() before using one.
    if (Empty()) return;
    surface_ = std::make_unique<Surface>();
    surface_->image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    surface_->cr = cairo_create(surface_->image);
    cairo_set_antialias(surface_->cr, CAIRO_ANTIALIAS_NONE);
    FillRect(0, 0, width_, height_, background_);
}

// The destructor and the moves are defined here because unique_ptr needs the complete Surface to
// delete it, and the header only declares that type.
TBitmap::~TBitmap() = default;
TBitmap::TBitmap(TBitmap&&) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&&) noexcept = default;

void TBitmap::SetPen(uint32_t rgb, PenStyle style) {
    pen_ = rgb & 0xFFFFFF;
    penStyle_ = style;
}

// Clips a single pixel but neither flushes nor marks the surface; Line does both once around its
// whole loop.
void TBitmap::Put(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    surface_->Row(y)[x] = rgb;
}

// Bresenham, so the pixels are the same on every machine; a dotted pen
// draws every other pixel of the line.
void TBitmap::Line(int x0, int y0, int x1, int y1) {
    if (Empty()) return;
    cairo_surface_flush(surface_->image);
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // The error term decides when to step in x, in y or in both. From (0,0) to (3,1), dx is 3, dy
    // is -1 and error starts at 2; the pixels visited are (0,0), (1,0), (2,1) and (3,1). A dotted
    // pen paints the even steps, here (0,0) and (2,1).
    int error = dx + dy;
    for (int step = 0;; ++step) {
        if (penStyle_ == PenStyle::Solid || step % 2 == 0) Put(x0, y0, pen_);
        if (x0 == x1 && y0 == y1) break;
        // Taken once before either test, because the first branch changes error and the second
        // must still judge the old value.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
    cairo_surface_mark_dirty(surface_->image);
}

void TBitmap::FillRect(int x, int y, int width, int height, uint32_t rgb) {
    if (Empty() || width <= 0 || height <= 0) return;
    cairo_surface_flush(surface_->image);
    // Clips to the half-open range [left, right): on a bitmap 5 wide, x = -3 with width 10 gives 0
    // to 5. A box wholly outside leaves left >= right and is dropped below.
    const int left = std::max(0, x), right = std::min(width_, x + width);
    const int top = std::max(0, y), bottom = std::min(height_, y + height);
    if (left >= right || top >= bottom) return;
    for (int row = top; row < bottom; ++row)
        std::fill(surface_->Row(row) + left, surface_->Row(row) + right, rgb & 0xFFFFFF);
    cairo_surface_mark_dirty(surface_->image);
}

// Builds the same layout as TextOut, so the size measured here and in TextHeight is that of the
// box TextOut fills for the same text and font.
int TBitmap::TextWidth(const std::string& text, const BitmapFont& font) const {
    PangoLayout* layout = MakeLayout(surface_ ? surface_->cr : MeasureContext(), text, font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width;
}

int TBitmap::TextHeight(const std::string& text, const BitmapFont& font) const {
    PangoLayout* layout = MakeLayout(surface_ ? surface_->cr : MeasureContext(), text, font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return height;
}

void TBitmap::TextOut(int x, int y, const std::string& text, const BitmapFont& font, uint32_t boxRgb) {
    if (Empty() || text.empty()) return;
    PangoLayout* layout = MakeLayout(surface_->cr, text, font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // The box goes first, since the text is painted over it. FillRect also marks the surface
    // dirty, so cairo sees the new pixels before it draws the glyphs.
    FillRect(x, y, width, height, boxRgb);
    cairo_t* cr = surface_->cr;
    cairo_save(cr);
    SetSourceRgb(cr, font.rgb);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    cairo_surface_flush(surface_->image);
    g_object_unref(layout);
}

uint32_t TBitmap::Pixel(int x, int y) const {
    // A point outside the bitmap reads as background instead of failing.
    if (Empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return background_;
    cairo_surface_flush(surface_->image);
    return surface_->Row(y)[x] & 0xFFFFFF;
}

std::string TBitmap::GifBytes() const {
    if (Empty()) throw EPictureError(_("Empty picture!"));
    cairo_surface_flush(surface_->image);
    // The palette: the background first (the transparent index), then the
    // colours in the order they are met.
    std::map<uint32_t, int> index{{background_, 0}};
    std::vector<uint32_t> colours{background_};
    std::vector<GifPixelType> pixels(static_cast<size_t>(width_) * height_);
    // Pictures are runs of one colour: the last colour's index is at hand.
    uint32_t lastRgb = background_;
    GifPixelType lastIndex = 0;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = surface_->Row(y);
        for (int x = 0; x < width_; ++x) {
            const uint32_t rgb = row[x] & 0xFFFFFF;
            if (rgb != lastRgb) {
                auto found = index.find(rgb);
                if (found == index.end()) {
                    // The background holds one of the 256 places even if unused, so at most 255
                    // other colours fit. Thrown before any giflib object exists, so there is
                    // nothing to release.
                    if (colours.size() == 256) throw EPictureError(_("Too many colours for a GIF picture!"));
                    found = index.emplace(rgb, static_cast<int>(colours.size())).first;
                    colours.push_back(rgb);
                }
                lastRgb = rgb;
                lastIndex = static_cast<GifPixelType>(found->second);
            }
            pixels[static_cast<size_t>(y) * width_ + x] = lastIndex;
        }
    }
    // A GIF colour map has a power of two entries: 5 colours need 3 bits and a map of 8, with the
    // last 3 entries unused. A picture of one colour still gets a map of 2.
    const int bits = std::max(1, GifBitSize(static_cast<int>(colours.size())));
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    for (size_t i = 0; i < colours.size(); ++i) {
        map->Colors[i].Red = static_cast<GifByteType>(colours[i] >> 16);
        map->Colors[i].Green = static_cast<GifByteType>(colours[i] >> 8);
        map->Colors[i].Blue = static_cast<GifByteType>(colours[i]);
    }
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToString, &error);
    if (!gif) {
        GifFreeMapObject(map);
        throw EPictureError(std::string("GIF encoder: ") + GifErrorString(error));
    }
    // Transparency needs the GIF89a format, and the version goes out with the screen descriptor,
    // so it must be set before that call.
    EGifSetGifVersion(gif, true);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = 0;
    GifByteType extension[4];
    const size_t extensionLength = EGifGCBToExtension(&control, extension);
    bool ok = EGifPutScreenDesc(gif, width_, height_, bits, 0, map) == GIF_OK &&
              EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionLength), extension) ==
                  GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width_, height_, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height_; ++y)
        ok = EGifPutLine(gif, pixels.data() + static_cast<size_t>(y) * width_, width_) == GIF_OK;
    // Closing frees gif, so its error code is copied first. The map can go now because the encoder
    // made its own copy.
    const int failure = gif->Error;
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) throw EPictureError(std::string("GIF encoder: ") + GifErrorString(failure ? failure : error));
    return out;
}

void TBitmap::SaveGif(const std::string& path) const {
    std::string bytes;
    try {
        bytes = GifBytes();
    } catch (const EPictureError& error) {
        // GifBytes does not know the path, so it is added here. WriteGif stays outside the try
        // because its own message already names the file.
        throw EPictureError(_("Can not write picture!\r") + path + ": " + error.what());
    }
    WriteGif(path, bytes);
}

void TBitmap::SaveGif(const std::string& path, GifMemo& memo) const {
    const std::string* bytes = nullptr;
    try {
        bytes = &memo.Bytes(*this);
    } catch (const EPictureError& error) {
        throw EPictureError(_("Can not write picture!\r") + path + ": " + error.what());
    }
    WriteGif(path, *bytes);
}

void TBitmap::WriteGif(const std::string& path, const std::string& bytes) {
    // A page may load the picture at any moment: never half written. A
    // working file: no need to wait for the disk.
    AtomicOutput out(path, AtomicSync::Unsynced);
    std::error_code error = out.Error();
    // A write may take fewer bytes than asked: if 4096 of 5000 go out, the next pass offers the
    // remaining 904. An interrupted call is repeated, and Commit is reached only when everything
    // is written.
    for (size_t done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(out.Fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            error = std::error_code(errno, std::generic_category());
        else
            done += static_cast<size_t>(n);
    }
    if (!error) error = out.Commit();
    if (error) throw EPictureError(_("Can not write picture!\r") + path + ": " + error.message());
}

bool GifMemo::Holds(const TBitmap& picture) const {
    // The size test also guards the row comparison below, which would otherwise read past pixels_.
    // The background counts because it decides the transparent colour: equal pixels with another
    // background make a different GIF. An empty gif_ means nothing is kept.
    if (picture.Empty() || gif_.empty() || width_ != picture.width_ || height_ != picture.height_ ||
        background_ != picture.background_)
        return false;
    cairo_surface_flush(picture.surface_->image);
    const size_t rowPixels = static_cast<size_t>(picture.width_);
    // Compares whole words, unused top byte included; a difference there merely costs another
    // encoding.
    for (int y = 0; y < picture.height_; ++y)
        if (std::memcmp(picture.surface_->Row(y), pixels_.data() + y * rowPixels, rowPixels * 4) != 0) return false;
    return true;
}

// The reference points into the memo, so its contents change when a later call encodes a different
// picture.
const std::string& GifMemo::Bytes(const TBitmap& picture) {
    if (picture.Empty()) throw EPictureError(_("Empty picture!"));
    if (Holds(picture)) return gif_;
    const size_t rowPixels = static_cast<size_t>(picture.width_);
    // Cleared before encoding and set again last: if GifBytes throws, the memo counts as empty and
    // cannot pair old bytes with new pixels.
    gif_.clear();
    std::string bytes = picture.GifBytes();
    width_ = picture.width_;
    height_ = picture.height_;
    background_ = picture.background_;
    pixels_.resize(rowPixels * static_cast<size_t>(height_));
    // Rows are packed without the stride's padding, as Holds expects. GifBytes has already flushed
    // the surface.
    for (int y = 0; y < height_; ++y)
        std::memcpy(pixels_.data() + y * rowPixels, picture.surface_->Row(y), rowPixels * 4);
    gif_ = std::move(bytes);
    return gif_;
}

GifPicture ReadGif(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) throw EPictureError(_("Can not read picture!\r") + path + ": " + GifErrorString(error));
    GifPicture picture;
    const bool read = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (read) {
        const SavedImage& image = gif->SavedImages[0];
        picture.width = image.ImageDesc.Width;
        picture.height = image.ImageDesc.Height;
        // An image's own colour map takes precedence over the file's shared one. With neither, the
        // palette stays empty and GifPicture::Rgb throws out_of_range.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        for (int i = 0; map && i < map->ColorCount; ++i)
            picture.palette.push_back(static_cast<uint32_t>(map->Colors[i].Red) << 16 |
                                      static_cast<uint32_t>(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
        picture.pixels.assign(image.RasterBits,
                              image.RasterBits + static_cast<size_t>(picture.width) * picture.height);
        GraphicsControlBlock control{};
        // Without a graphics control block, transparentIndex keeps its -1.
        if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK)
            picture.transparentIndex = control.TransparentColor;
    }
    // Saved before the close, which frees gif.
    const int failure = gif->Error;
    DGifCloseFile(gif, &error);
    if (!read) throw EPictureError(_("Can not read picture!\r") + path + ": " + GifErrorString(failure));
    return picture;
}

}  // namespace qrv
