// A bitmap for the workbench's pictures: one-pixel lines, filled boxes and
// text in a named font, all without antialiasing so that the picture holds
// exactly the colours drawn; saved as a GIF whose background colour is the
// transparent one. Colours are 0xRRGGBB.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

// "Can not write picture!\r" + file + ": " + reason, and the like.
class EPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BitmapFont {
    std::string family = "Sans";
    int sizePoints = 8;
    bool bold = false;
    uint32_t rgb = 0;
};

enum class PenStyle { Solid, Dotted };

class TBitmap;

// The GIF bytes last made through it, with the pixels they show: a picture
// drawn again the same (a blank one, most often) is not encoded again.
class GifMemo {
public:
    const std::string& Bytes(const TBitmap& picture);
    // The picture's pixels are those of the bytes kept.
    bool Holds(const TBitmap& picture) const;

private:
    int width_ = 0, height_ = 0;
    uint32_t background_ = 0;
    std::vector<uint32_t> pixels_;
    std::string gif_;
};

class TBitmap {
public:
    TBitmap();  // empty: width and height 0
    // Filled with the background, which is also the transparent colour.
    TBitmap(int width, int height, uint32_t background);
    ~TBitmap();
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t Background() const { return background_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    void SetPen(uint32_t rgb, PenStyle style);
    // Both end points are drawn; pixels outside the bitmap are skipped.
    void Line(int x0, int y0, int x1, int y1);
    void FillRect(int x, int y, int width, int height, uint32_t rgb);
    // Text is UTF-8; its box is the layout's logical extent.
    int TextWidth(const std::string& text, const BitmapFont& font) const;
    int TextHeight(const std::string& text, const BitmapFont& font) const;
    // Draws text with its top left at (x, y) on a box of boxRgb.
    void TextOut(int x, int y, const std::string& text, const BitmapFont& font, uint32_t boxRgb);

    uint32_t Pixel(int x, int y) const;
    // The GIF file's bytes; at most 256 colours are ever drawn.
    std::string GifBytes() const;
    // Writes the GIF atomically; throws EPictureError naming the file.
    void SaveGif(const std::string& path) const;
    void SaveGif(const std::string& path, GifMemo& memo) const;

private:
    friend class GifMemo;
    static void WriteGif(const std::string& path, const std::string& bytes);
    void Put(int x, int y, uint32_t rgb);
    struct Surface;
    std::unique_ptr<Surface> surface_;
    int width_ = 0, height_ = 0;
    uint32_t background_ = 0xFFFFFF;
    uint32_t pen_ = 0;
    PenStyle penStyle_ = PenStyle::Solid;
};

// A GIF read back: the first image's pixels as palette indices.
struct GifPicture {
    int width = 0, height = 0;
    int transparentIndex = -1;  // -1: none
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;
    uint32_t Rgb(int x, int y) const { return palette.at(pixels.at(static_cast<size_t>(y) * width + x)); }
    bool Transparent(int x, int y) const {
        return pixels.at(static_cast<size_t>(y) * width + x) == transparentIndex;
    }
};
// Throws EPictureError when the file is not a readable GIF.
GifPicture ReadGif(const std::string& path);

}  // namespace qrv
