// The progress picture of a fixed history: where every point goes, which
// attempts are named, and that the drawing holds them.
#include "workbench/progress_plot.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qrv {
namespace {

Attempt At(int64_t time, int common, std::vector<VowelMark> vowels) {
    Attempt attempt;
    attempt.timeMs = time;
    attempt.common = common;
    attempt.vowels = std::move(vowels);
    return attempt;
}

// Four attempts at a word of two vowels, the second of which comes twice
// in the later model's segments; one attempt was not valued.
AttemptHistory FixedHistory() {
    AttemptHistory history{"sheep ship", "0123456789abcdef", {}};
    history.attempts = {
        At(1766210000000, 4, {{"iː", 5}, {"ɪ", 3}}),
        At(1766210060000, -1, {{"iː", -1}, {"ɪ", -1}}),
        At(1766210120000, 7, {{"iː", 8}, {"ɪ", 6}, {"ɪ", 2}}),
        At(1766210180000, 6, {{"iː", 5}, {" ", -2}, {"ɪ", 7}, {"ɪ", 9}}),
    };
    return history;
}

TEST(ProgressPlot, PointsOfAFixedHistory) {
    const AttemptHistory history = FixedHistory();
    // 222 x 137: the plot spans x 22 ... 213 and y 27 (mark 10) ... 120 (mark 0).
    ProgressLayout layout = LayoutProgress(history, 222, 137);
    EXPECT_EQ(layout.attemptX, (std::vector<int>{22, 86, 149, 213}));
    ASSERT_EQ(layout.series.size(), 4u);
    EXPECT_EQ(layout.series[0].label, "");
    EXPECT_EQ(layout.series[0].points,
              (std::vector<PlotPoint>{{0, 4, 22, 83}, {2, 7, 149, 55}, {3, 6, 213, 64}}));
    EXPECT_EQ(layout.series[1].label, "iː");
    EXPECT_EQ(layout.series[1].points,
              (std::vector<PlotPoint>{{0, 5, 22, 73}, {2, 8, 149, 46}, {3, 5, 213, 73}}));
    EXPECT_EQ(layout.series[2].label, "ɪ");
    EXPECT_EQ(layout.series[2].points,
              (std::vector<PlotPoint>{{0, 3, 22, 92}, {2, 6, 149, 64}, {3, 7, 213, 55}}));
    EXPECT_EQ(layout.series[3].label, "ɪ");  // the second ɪ of the word
    EXPECT_EQ(layout.series[3].occurrence, 1);
    EXPECT_EQ(layout.series[3].points, (std::vector<PlotPoint>{{2, 2, 149, 101}, {3, 9, 213, 36}}));
    EXPECT_EQ(layout.best, 2);
    EXPECT_EQ(layout.last, 3);
    const std::string summary = ProgressSummary(layout, history);
    EXPECT_EQ(summary, "Лучшая: 7 (" + AttemptTimeText(1766210120000) + "). Последняя: 6 (" +
                           AttemptTimeText(1766210180000) + ").");

    // Every point is drawn in its series' colour, also after the GIF round trip.
    test::TempFolder folder;
    TBitmap picture = DrawProgress(layout, history, BitmapFont{});
    picture.SaveGif(folder.File("progress.gif"));
    GifPicture gif = ReadGif(folder.File("progress.gif"));
    ASSERT_EQ(gif.width, 222);
    ASSERT_EQ(gif.height, 137);
    for (const PlotSeries& series : layout.series)
        for (const PlotPoint& point : series.points) {
            EXPECT_EQ(picture.Pixel(point.x, point.y), series.rgb) << series.label << " " << point.attempt;
            EXPECT_EQ(gif.Rgb(point.x, point.y), series.rgb) << series.label << " " << point.attempt;
        }
    EXPECT_NE(layout.series[1].rgb, layout.series[2].rgb);
    EXPECT_NE(layout.series[2].rgb, layout.series[3].rgb);
}

// The legend has a band of its own: it covers no mark label, no attempt
// number and no name, at the sizes the program draws (the pop-up's and the
// progress page's picture) in the font it draws with.
TEST(ProgressPlot, TheLegendCoversNoOtherText) {
    const AttemptHistory history = FixedHistory();
    BitmapFont font;
    font.family = "DejaVu Sans";
    font.sizePoints = 8;
    for (auto [width, height] : {std::pair{440, 200}, {560, 240}, {222, 137}}) {
        for (int best : {0, 3}) {  // the best named high on the left, or at the right
            AttemptHistory h = history;
            h.attempts[static_cast<size_t>(best)].common = 10;
            const ProgressLayout layout = LayoutProgress(h, width, height);
            ProgressTexts texts;
            DrawProgress(layout, h, font, &texts);
            ASSERT_EQ(texts.legend.size(), 4u) << width;
            std::vector<TextBox> others = texts.axis;
            others.insert(others.end(), texts.names.begin(), texts.names.end());
            ASSERT_FALSE(texts.names.empty());
            for (const TextBox& entry : texts.legend) {
                EXPECT_GE(entry.x, layout.left) << entry.text;
                EXPECT_LE(entry.x + entry.width, width) << entry.text;
                EXPECT_LT(entry.y + entry.height, layout.top)
                    << entry.text << ": the legend runs into the plot";
                for (const TextBox& other : others)
                    EXPECT_FALSE(Overlap(entry, other)) << width << "x" << height << ": the legend's "
                                                        << entry.text << " covers " << other.text;
            }
            const auto ten = std::find_if(texts.axis.begin(), texts.axis.end(),
                                          [](const TextBox& box) { return box.text == "10"; });
            ASSERT_NE(ten, texts.axis.end());
            // Not side by side with it either: the band ends above the label.
            for (const TextBox& entry : texts.legend) EXPECT_LE(entry.y + entry.height, ten->y) << entry.text;
        }
    }
}

// The best and the last attempt are named beside their marks, whole inside
// the picture, covering no mark and not each other: at the right edge, at
// the top mark, with four marks at one attempt, both at one attempt.
TEST(ProgressPlot, TheNamesCoverNoMarkAndStayInThePicture) {
    BitmapFont font;
    font.family = "DejaVu Sans";
    font.sizePoints = 8;
    AttemptHistory top = FixedHistory();
    top.attempts[3].common = 10;
    AttemptHistory lastBest{
        "sheep",
        "m",
        {At(1, 10, {{"iː", 10}}), At(2, 10, {{"iː", 10}}), At(3, 10, {{"iː", 10}}), At(4, 10, {{"iː", 10}})}};
    AttemptHistory dropping{"sheep", "m", {At(1, 10, {{"iː", 9}}), At(2, 2, {{"iː", 3}})}};
    for (const AttemptHistory& history : {FixedHistory(), top, lastBest, dropping}) {
        for (auto [width, height] : {std::pair{440, 200}, {560, 240}, {222, 137}}) {
            const ProgressLayout layout = LayoutProgress(history, width, height);
            ProgressTexts texts;
            DrawProgress(layout, history, font, &texts);
            ASSERT_EQ(texts.names.size(), layout.best == layout.last ? 1u : 2u);
            for (const TextBox& name : texts.names) {
                const std::string where =
                    std::to_string(width) + "x" + std::to_string(height) + " " + name.text;
                EXPECT_GE(name.x, 0) << where;
                EXPECT_LE(name.x + name.width, width) << where << ": cut off at the right";
                EXPECT_LE(name.y + name.height, layout.bottom) << where << ": over the attempts' numbers";
                for (const PlotSeries& series : layout.series) {
                    for (const PlotPoint& point : series.points)
                        EXPECT_FALSE(Overlap(name, {point.x - 3, point.y - 3, 7, 7, ""}))
                            << where << " covers the mark of attempt " << point.attempt + 1;
                    // Nor is it crossed out by a line.
                    for (size_t k = 1; k < series.points.size(); ++k) {
                        const PlotPoint &a = series.points[k - 1], &b = series.points[k];
                        for (int x = a.x; x <= b.x; ++x) {
                            const int y = a.y + (b.y - a.y) * (x - a.x) / std::max(1, b.x - a.x);
                            EXPECT_FALSE(Overlap(name, {x, y, 1, 1, ""}))
                                << where << " crossed at " << x << "," << y;
                        }
                    }
                }
            }
            if (texts.names.size() == 2) EXPECT_FALSE(Overlap(texts.names[0], texts.names[1]));
        }
    }
}

// A word of one vowel marked like the whole word: its line runs inside the
// common mark's, not under it.
TEST(ProgressPlot, AVowelMarkedLikeTheWordStillShows) {
    AttemptHistory history{"sheep", "m", {}};
    history.attempts = {At(1000, 6, {{"iː", 6}}), At(2000, 9, {{"iː", 9}})};
    const ProgressLayout layout = LayoutProgress(history, 440, 200);
    TBitmap picture = DrawProgress(layout, history, BitmapFont{});
    const PlotSeries& common = layout.series[0];
    const PlotSeries& vowel = layout.series[1];
    ASSERT_EQ(vowel.points, (std::vector<PlotPoint>{{0, 6, common.points[0].x, common.points[0].y},
                                                    {1, 9, common.points[1].x, common.points[1].y}}));
    const int x = (common.points[0].x + common.points[1].x) / 2;
    const int y = (common.points[0].y + common.points[1].y) / 2;
    int vowelPixels = 0, commonPixels = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        vowelPixels += picture.Pixel(x, y + dy) == vowel.rgb;
        commonPixels += picture.Pixel(x, y + dy) == common.rgb;
    }
    EXPECT_EQ(vowelPixels, 1) << "the vowel's line across the middle";
    EXPECT_EQ(commonPixels, 2) << "the common mark's line on both sides of it";
    EXPECT_EQ(picture.Pixel(common.points[1].x, common.points[1].y), vowel.rgb);
    EXPECT_EQ(picture.Pixel(common.points[1].x, common.points[1].y - 3), common.rgb);
}

TEST(ProgressPlot, EdgesOfTheLayout) {
    AttemptHistory history{"w", "m", {}};
    ProgressLayout empty = LayoutProgress(history, 200, 100);
    EXPECT_EQ(empty.best, -1);
    EXPECT_EQ(empty.last, -1);
    EXPECT_EQ(ProgressSummary(empty, history), "");
    EXPECT_NO_THROW(DrawProgress(empty, history, BitmapFont{}));

    history.attempts = {At(1000, -1, {{"æ", -1}})};  // one attempt, never valued: no best
    ProgressLayout one = LayoutProgress(history, 200, 100);
    EXPECT_EQ(one.attemptX, std::vector<int>{(22 + 191) / 2});
    EXPECT_TRUE(one.series[0].points.empty());
    EXPECT_EQ(one.best, -1);
    EXPECT_EQ(one.last, 0);
    EXPECT_EQ(ProgressSummary(one, history).rfind("Последняя: без оценки", 0), 0u);

    history.attempts = {At(1000, 12, {}), At(2000, 12, {})};  // a type 0 mark above 10 raises the top
    ProgressLayout high = LayoutProgress(history, 200, 100);
    EXPECT_EQ(high.topMark, 12);
    EXPECT_EQ(high.series[0].points[0].y, high.top);
    EXPECT_EQ(high.best, 1);  // the later of equals
}

}  // namespace
}  // namespace qrv
