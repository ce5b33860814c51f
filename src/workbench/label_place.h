// Where the labels of a chart go: each at the first of its places that is
// inside the picture and clear of the marks and of the labels placed before
// it, else where it covers least.
#pragma once

#include <string>
#include <vector>

namespace qrv {

struct TextBox {
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
};

// Whether two boxes share a pixel.
bool Overlap(const TextBox& a, const TextBox& b);

class LabelPlacer {
public:
    // area: where labels may lie (the picture, or a part of it).
    explicit LabelPlacer(TextBox area) : area_(area) {}
    // What labels must not cover: a mark, a dot, a text placed elsewhere.
    void Reserve(const TextBox& box) { taken_.push_back(box); }
    // The first of the places that fits (inside the area, clear of what is
    // reserved); when none does, the free place of the area nearest the
    // first, else the one that covers least. It is reserved from then on.
    TextBox Place(const std::vector<TextBox>& places);
    // The usual places of a label width x height beside a mark of half-size
    // r at (x, y): right, left, above, below, then the four corners; then
    // the same a little farther out, twice.
    static std::vector<TextBox> Around(int x, int y, int r, int width, int height, const std::string& text);

private:
    long Covered(const TextBox& box) const;
    TextBox Inside(TextBox box) const;

    TextBox area_;
    std::vector<TextBox> taken_;
};

}  // namespace qrv
