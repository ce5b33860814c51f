// The waveform pictures: envelopes of the model and the recording, the
// segment marks with their labels, and publishing the GIF into the page.
#include "workbench/phon_view.h"

#include "platform/code_page.h"
#include "platform/course_folders.h"
#include "platform/message_box.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace qrv {

namespace {

// Turns sample data into columns of extremes, draws them with the segment marks into bitmaps, and
// puts the pictures on the page as GIF files. The envelope builders fill ModelColumns and
// UserColumns, which have to be ready before DrawModelImage or DrawUserImage calls DrawWave.
// DrawWave also sets the segment positions in Vowels, which replay and marking rely on. Pictures
// reach an img element through PublishFresh and PublishImage, or a page script through
// SaveForScript. An ImageScope held around several steps lets them share one reading of the page's
// images.
int RoundEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// A mark ends the segment before it. With a label it closes a segment of that name; with an empty
// one it closes a pause.
struct Mark {
    int positionMs = 0;
    std::string label;
};

// "120\ae|300\|450\i": a trailing "|" adds no mark.
std::vector<Mark> SplitMarks(const std::string& text) {
    // The sample text above gives 120 with "ae", 300 with no label and 450 with "i".
    std::vector<Mark> marks;
    size_t start = 0;
    while (start < text.size()) {
        size_t bar = text.find('|', start);
        std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        Mark mark;
        const size_t slash = piece.find('\\');
        // Without a backslash the position is npos and substr takes the whole piece, so the label
        // stays empty.
        const std::string number = piece.substr(0, slash);
        if (slash != std::string::npos) mark.label = piece.substr(slash + 1);
        // Text that is not a number leaves the position at 0, but the mark is still added.
        if (auto value = IntegerFromText(number)) mark.positionMs = *value;
        marks.push_back(mark);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return marks;
}

BitmapFont LabelFont(const TPhonVar& store) {
    BitmapFont font;
    font.family = store.phonemesFont.name;
    font.sizePoints = store.phonemesFont.size;
    font.bold = store.phonemesFont.bold;
    font.rgb = RgbOfColor(store.phonemesFont.color);
    return font;
}

}  // namespace

// Puts the time of day between stem and ending: for 3725 seconds, "qrv_i1.GIF" becomes
// "qrv_i11_02_05.GIF". A base name without a dot is used whole as the stem.
std::string FreshPictureName(const std::string& baseName, int secondsOfDay) {
    const std::string stem = baseName.substr(0, baseName.rfind('.'));
    const int hours = secondsOfDay / 3600, minutes = secondsOfDay / 60 % 60, seconds = secondsOfDay % 60;
    char time[32];
    std::snprintf(time, sizeof time, "%d_%02d_%02d", hours, minutes, seconds);
    return stem + time + ".GIF";
}

int TPhonView::MsToX(double ms, int width) const {
    if (SoundLength <= 0) return 0;
    // Widened to 64 bits before multiplying, as length times rate can pass the range of int. With
    // 2000 ms at 16000 Hz and width 400, a is 32000 samples, or 80 per pixel, so 500 ms, or 8000
    // samples, falls at x = 100.
    const double a = static_cast<double>(static_cast<int64_t>(SoundLength) * ModelRate) / 1000;
    const double b = ms * ModelRate / 1000;
    return static_cast<int>(std::trunc(b / (a / width)));
}

void TPhonView::BuildModelEnvelope(int width) {
    ModelColumns.clear();
    const int64_t count = ModelWave.SampleCount;
    // Runs on across the columns, so a sample is counted in one column and none is skipped between
    // them.
    int64_t i = 0;
    for (int c = 0; c < width; ++c) {
        int largest = -32767, smallest = 32767;
        // Computing the limit from the start, not adding a fixed step, spreads the remainder: 1000
        // samples over 3 columns end at 333, 666 and 1000.
        const auto limit = static_cast<int64_t>(std::trunc(static_cast<double>(c + 1) / width * count));
        for (; i < limit && i < count; ++i) {
            const double v = ModelWave.Samples[static_cast<size_t>(i)];
            if (v > largest) largest = RoundEven(v);
            if (v < smallest) smallest = RoundEven(v);
        }
        ModelColumns.push_back(PackColumn(largest, smallest));
    }
}

void TPhonView::BuildUserEnvelope(int start, int end, int width) {
    const int count = UserWave.SampleCount;
    int span = end - start;
    // Equal start and end mean up to the end of the recording.
    if (span == 0) span = count - start;
    UserColumns.clear();
    if (start > count) {
        // A start beyond the recording gives flat columns. Their number follows the span, not the
        // width; DrawWave ignores entries past the width and takes missing ones as 0.
        UserColumns.assign(static_cast<size_t>(std::max(0, span)), 0);
        return;
    }
    // Scale compresses the span to the model's time axis. A span of 16000 with Scale 2 and width
    // 400 gives 20 + 1 = 21 samples per column. The added 1 keeps the count above zero for short
    // spans.
    const int perColumn = static_cast<int>(std::trunc(span / Scale / width)) + 1;
    int padding = 0;
    if (start < 0) {
        // A negative start means the stretch begins before the recording, which shows as flat
        // columns on the left: -210 at 21 samples per column gives 10.
        padding = RoundEven(static_cast<double>(-start) / perColumn);
        UserColumns.assign(static_cast<size_t>(padding), 0);
        start = 0;
    }
    int i = start;
    // Padding and sound together fill width - 1 columns; DrawWave draws the missing last one as
    // silence.
    for (int c = 0; c < width - 1 - padding; ++c) {
        int largest = -32767, smallest = 32767;
        for (int taken = 0; taken < perColumn; ++taken) {
            const double v = UserWave.GetSample(i);
            ++i;
            if (v > largest) largest = RoundEven(v);
            if (v < smallest) smallest = RoundEven(v);
            if (i > count) break;
        }
        UserColumns.push_back(PackColumn(largest, smallest));
    }
}

std::string TPhonView::LabelText(const std::string& label) const {
    // Bytes that are not valid UTF-8 are converted from the system code page even when the base is
    // declared as UTF-8.
    if (Store.options.BaseFileUtf8 && IsValidUtf8(label)) return label;
    return SystemCodePage().ToUtf8(label);
}

// Draws marks and wave independently, and null leaves either out. While RebuildVowels is set, the
// marks also recreate the segment list; otherwise, for sound types 0 and 2, they refresh the x
// positions of existing segments. A width of 0 or less leaves the picture untouched.
void TPhonView::DrawWave(TBitmap& picture, int width, int height, const std::vector<int32_t>* columns,
                         const std::string* marks) {
    if (width <= 0) return;
    TBitmap bitmap(width, height,
                   Store.options.BgColor == clNone ? 0xFFFFFF : RgbOfColor(Store.options.BgColor));
    const int mid = height / 2;
    const int amp = mid - 2;

    if (marks && !marks->empty()) {
        const BitmapFont font = LabelFont(Store);
        const std::vector<Mark> list = SplitMarks(*marks);
        const size_t n = list.size();
        int prevX = 0;
        if (RebuildVowels) {
            // At first there is one tag per mark, pauses included; they are removed once the
            // neighbours have been read. Tags already there keep the fields that are not reset
            // here.
            Vowels.resize(n, VowelTag{});
            VowelLabels.assign(n, std::string());
            for (VowelTag& tag : Vowels) {
                tag.RowCount = 0;
                tag.SoundTypeTag = static_cast<uint8_t>(Store.SoundType);
            }
        }
        // Counts labelled marks, because Vowels holds no entries for pauses outside a rebuild.
        size_t running = 0;
        bool pauseSince = false;
        for (size_t m = 0; m < n; ++m) {
            const Mark& mark = list[m];
            int x = MsToX(mark.positionMs, width);
            if (x == 0) x = 1;
            bitmap.SetPen(font.rgb, PenStyle::Dotted);
            bitmap.Line(x, 0, x, height);
            // Centred between this mark and the one before, measured as drawn.
            const std::string text = LabelText(mark.label);
            const int textWidth = bitmap.TextWidth(text, font);
            // With the previous mark at 40, this one at 100 and a text 20 wide, the text starts at
            // 30 + 40 - 10 = 60.
            bitmap.TextOut((x - prevX) / 2 + prevX - textWidth / 2, -2, text, font, bitmap.Background());
            if (RebuildVowels) {
                Vowels[m].MarkX = x;
                Vowels[m].MarkMs = mark.positionMs;
                VowelLabels[m] = mark.label;
            } else if (Store.SoundType == 0 || Store.SoundType == 2) {
                if (mark.label.empty()) {
                    // The end of a pause is the start of the next labelled segment.
                    if (running < Vowels.size()) Vowels[running].StartX = x;
                    pauseSince = true;
                } else if (running < Vowels.size()) {
                    // Without a pause between them the segment begins where the one before ended.
                    // The first segment has no predecessor, so its StartX stays as it was.
                    if (running > 0 && !pauseSince) Vowels[running].StartX = Vowels[running - 1].EndX;
                    Vowels[running].EndX = x;
                    ++running;
                    pauseSince = false;
                }
            }
            prevX = x;
        }
        if (RebuildVowels) {
            for (size_t m = 0; m < n; ++m) {
                VowelTag& tag = Vowels[m];
                tag.Reserved12 = m > 0 ? Vowels[m - 1].Reserved8 : 0;
                tag.Reserved16 = tag.Reserved8;
                if (VowelLabels[m].empty()) continue;
                // The start is the preceding mark, labelled or not. For marks at 120 "ae", 300
                // without label and 450 "i", the segments are 0 to 120 and 300 to 450 ms.
                tag.StartX = m > 0 ? Vowels[m - 1].MarkX : 0;
                tag.EndX = tag.MarkX;
                tag.SegStartMs = m > 0 ? Vowels[m - 1].MarkMs : 0;
                tag.SegEndMs = tag.MarkMs;
            }
            // Pauses can be dropped now that the starts are known; dropping them earlier would
            // join "i" to the end of "ae" in that example.
            AVowels kept;
            std::vector<std::string> keptLabels;
            for (size_t m = 0; m < n; ++m) {
                if (VowelLabels[m].empty()) continue;
                kept.push_back(Vowels[m]);
                // Label is an index into VowelLabels, so it is renumbered to match the shortened
                // list.
                kept.back().Label = static_cast<uint32_t>(keptLabels.size());
                keptLabels.push_back(VowelLabels[m]);
            }
            Vowels = std::move(kept);
            VowelLabels = std::move(keptLabels);
        }
    }

    if (columns) {
        bitmap.SetPen(PenColor, PenStyle::Solid);
        int previousTop = mid, previousBottom = mid;
        for (int x = 0; x < width; ++x) {
            const int32_t entry =
                static_cast<size_t>(x) < columns->size() ? (*columns)[static_cast<size_t>(x)] : 0;
            // The larger of the two extremes is drawn to both sides, so the outline is symmetrical
            // about the middle line.
            const int a = std::max(std::abs(ColumnLargest(entry)), std::abs(ColumnSmallest(entry)));
            // For height 100, mid is 50 and amp is 48. A peak of 16384 gives h = 24, so the column
            // reaches from 26 to 74.
            const int h = RoundEven(static_cast<double>(a) * amp / 32767);
            const int top = mid - h, bottom = mid + h;
            if (x == 0) {
                bitmap.Line(0, mid, 0, top);
                bitmap.Line(0, top, 0, bottom);
            } else {
                bitmap.Line(x - 1, previousTop, x, top);
                bitmap.Line(x - 1, previousBottom, x, bottom);
            }
            previousTop = top;
            previousBottom = bottom;
        }
    }
    picture = std::move(bitmap);
}

namespace {

// A missing, negative or non-numeric attribute counts as 0.
int AttributeNumber(const ElementInfo& info, const char* name) {
    auto it = info.attributes.find(name);
    if (it == info.attributes.end()) return 0;
    return std::max(0, IntegerFromText(it->second).value_or(0));
}

}  // namespace

// Reads the three picture elements in one request and keeps the answers while the scope lives. A
// scope opened inside another finds imagesRead_ set, does not become the owner, and so neither
// reads again nor ends the outer one's cache. Without a document nothing is cached.
TPhonView::ImageScope::ImageScope(TPhonView& view) : view_(view), owner_(!view.imagesRead_) {
    if (!owner_ || !view.Browser || !view.Browser->HasDocument()) {
        owner_ = false;
        return;
    }
    const std::vector<std::string> ids = {view.Store.options.PhonViewId1, view.Store.options.PhonViewId2,
                                          "otsenka"};
    const std::vector<ElementInfo> found = view.Browser->ReadElements(ids, {"width", "height", "src"});
    view.images_.clear();
    for (size_t i = 0; i < ids.size() && i < found.size(); ++i) {
        PageImage image;
        image.present = !ids[i].empty() && found[i].kind != ElementKind::None;
        image.width = AttributeNumber(found[i], "width");
        image.height = AttributeNumber(found[i], "height");
        if (auto src = found[i].attributes.find("src"); src != found[i].attributes.end())
            image.src = src->second;
        view.images_.emplace_back(ids[i], image);
    }
    view.imagesRead_ = true;
}

TPhonView::ImageScope::~ImageScope() {
    // Clearing the flag is enough to retire the cache, since ImageSize and PageShows test it
    // before they look at images_.
    if (owner_) view_.imagesRead_ = false;
}

// A page that does not define the function is left alone. The arguments go into the script as they
// are, so callers must pass complete literals, with text quoted through JsStringLiteral.
void TPhonView::RunPageFunction(const std::string& function, const std::string& arguments) {
    if (!Browser || !Browser->HasDocument()) return;
    Browser->RunScript("if (typeof " + function + " === \"function\") " + function + "(" + arguments + ");");
}

bool TPhonView::ImageSize(const std::string& id, int& width, int& height) const {
    width = height = 0;
    if (!Browser || id.empty()) return false;
    // An id that is not among the cached ones falls through to a reading of its own.
    if (imagesRead_) {
        for (const auto& [known, image] : images_) {
            if (known != id) continue;
            width = image.width;
            height = image.height;
            return image.present;
        }
    }
    const ElementInfo info = Browser->ReadElements({id}, {"width", "height"}).front();
    if (info.kind == ElementKind::None) return false;
    width = AttributeNumber(info, "width");
    height = AttributeNumber(info, "height");
    return true;
}

void TPhonView::SizeFromElement(const std::string& id, int& width, int& height) const {
    int w = 0, h = 0;
    // Both sides must be positive, otherwise the caller's defaults are kept as a pair.
    if (ImageSize(id, w, h) && w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

BitmapFont TPhonView::ChartFont() {
    BitmapFont font;
    font.family = "DejaVu Sans";
    font.sizePoints = 8;
    return font;
}

// Writes the picture under a new numbered name and returns its address for a script, or an empty
// string when saving fails. The file named in currentName is deleted first, so a slot must belong
// to one picture.
std::string TPhonView::SaveForScript(const TBitmap& picture, std::string& currentName,
                                     const std::string& stem) {
    std::error_code ignored;
    if (!currentName.empty()) std::filesystem::remove(Folders.userTemp + currentName, ignored);
    // Uses the number that the return below then counts up to: with Publications at 7, the address
    // ends in qrv_chart8.GIF?8.
    currentName = stem + std::to_string(Publications + 1) + ".GIF";
    const std::string path = Folders.userTemp + currentName;
    try {
        MakeFolders(Folders.userTemp);
        picture.SaveGif(path);
    } catch (const EPictureError& error) {
        Console().Log(error.what(), clRed);
        return {};
    }
    return FileUri(path) + "?" + std::to_string(++Publications);
}

void TPhonView::DrawModelImage(bool withWave) {
    int width = 0, height = 0;
    if (!ImageSize(Store.options.PhonViewId1, width, height)) {
        // An empty ModelImg records that the page has no element for the model's picture.
        ModelImg.clear();
        return;
    }
    ModelImg = Store.options.PhonViewId1;
    if (withWave) {
        DrawWave(ModelPicture, width, height, &ModelColumns, &MarksText);
        ModelMarked = true;
    } else {
        DrawWave(ModelPicture, width, height, nullptr, nullptr);
        ModelMarked = false;
    }
    PublishFresh(ModelPicture, ModelImg, ModelGifName, "qrv_i1.GIF");
}

void TPhonView::DrawUserImage(bool withWave) {
    int width = 0, height = 0;
    if (!ImageSize(Store.options.PhonViewId2, width, height)) {
        UserImg.clear();
        return;
    }
    UserImg = Store.options.PhonViewId2;
    if (!withWave)
        DrawWave(UserPicture, width, height, nullptr, nullptr);
    else if (Store.options.DrawBorders)
        DrawWave(UserPicture, width, height, &UserColumns, &MarksText);
    else
        DrawWave(UserPicture, width, height, &UserColumns, nullptr);
    // Blank::Yes lets PublishFresh skip the work when the page already shows the same empty
    // picture.
    PublishFresh(UserPicture, UserImg, UserGifName, "qrv_i2.GIF", withWave ? Blank::No : Blank::Yes);
}

// The element shows this very picture, as the program last published it.
bool TPhonView::PageShows(const std::string& elementId, const TBitmap& picture) {
    // Outside an ImageScope the page's src values are not known, so the answer is no and the
    // picture is published again.
    if (!imagesRead_ || elementId.empty()) return false;
    auto published = published_.find(elementId);
    if (published == published_.end()) return false;
    // The comparison covers the file name with its query, because the page may write the front of
    // the address differently. The slash keeps a longer name with the same ending from matching.
    const std::string tail = "/" + published->second;
    for (const auto& [id, image] : images_)
        if (id == elementId)
            return image.src.size() >= tail.size() &&
                   image.src.compare(image.src.size() - tail.size(), tail.size(), tail) == 0 &&
                   gifs_[elementId].Holds(picture);
    return false;
}

void TPhonView::PublishFresh(const TBitmap& picture, const std::string& elementId, std::string& currentName,
                             const std::string& baseName, Blank blank) {
    // A blank picture over the same blank one: the page has it already.
    if (blank == Blank::Yes && !currentName.empty() && PageShows(elementId, picture)) return;
    std::error_code ignored;
    // The old file goes before the new name is set, as currentName is the sole record here of what
    // to delete.
    if (!currentName.empty()) std::filesystem::remove(Folders.userTemp + currentName, ignored);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    currentName = FreshPictureName(baseName, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    PublishImage(picture, elementId, currentName);
}

void TPhonView::PublishImage(const TBitmap& picture, const std::string& elementId,
                             const std::string& fileName) {
    if (picture.Width() <= 0) return;
    const std::string path = Folders.userTemp + fileName;
    try {
        MakeFolders(Folders.userTemp);
        // The element's entry in gifs_ goes along with the save; PageShows later asks that entry
        // whether it holds a given picture.
        picture.SaveGif(path, gifs_[elementId]);
    } catch (const EPictureError& error) {
        Console().Log(error.what(), clRed);
        ShowWarning(error.what());
        return;
    }
    if (!Browser || elementId.empty() || !FileExists(path)) return;
    // A picture redrawn within the same second has the same name; the
    // query part keeps the page from showing the cached one.
    const std::string query = "?" + std::to_string(++Publications);
    const std::string address = FileUri(path) + query;
    Browser->SetAttribute(elementId, "src", "");
    Browser->SetAttribute(elementId, "src", address);
    // Kept with the query, the form in which PageShows looks for it at the end of src.
    published_[elementId] = FileNameOfPath(path) + query;
    // Keeps the cached src in step, so a second publication within the same ImageScope is compared
    // with this address and not with the one read at the start.
    for (auto& [id, image] : images_)
        if (id == elementId) image.src = address;
}

}  // namespace qrv
