// The picture of hearing and saying: where every point goes, the latest
// rounds and marks only, and that the drawing holds them with its texts
// apart.
#include "workbench/drill_plot.h"
#include "workbench/label_place.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

HearingAndSaying Fixed() {
    HearingAndSaying data;
    data.shares = {0.5, 0.75, 1.0};
    data.vowels = {"ɪ", "iː"};
    data.marks = {{1000, "ɪ", 4}, {2000, "iː", 6}, {3000, "ɪ", 10}, {4000, "ɪ", 0}};
    return data;
}

TEST(DrillPlot, PointsOfFixedRoundsAndMarks) {
    // 300 x 120: two panels of 143 px with 14 between; each plot from 28 in,
    // y 27 (the top value) to 103 (0).
    const DrillProgressLayout layout = LayoutDrillProgress(Fixed(), 300, 120);
    EXPECT_EQ(layout.hearing.left, 28);
    EXPECT_EQ(layout.hearing.right, 136);
    EXPECT_EQ(layout.saying.left, 185);
    EXPECT_EQ(layout.saying.right, 293);
    EXPECT_EQ(layout.hearing.bottom, 103);
    EXPECT_EQ(layout.heard.points,
              (std::vector<PlotPoint>{{0, 50, 28, 65}, {1, 75, 82, 46}, {2, 100, 136, 27}}));
    ASSERT_EQ(layout.said.size(), 2u);
    EXPECT_EQ(layout.said[0].label, "ɪ");
    // In the order the marks were given, each vowel its line.
    EXPECT_EQ(layout.said[0].points,
              (std::vector<PlotPoint>{{0, 4, 185, 73}, {2, 10, 257, 27}, {3, 0, 293, 103}}));
    EXPECT_EQ(layout.said[1].points, (std::vector<PlotPoint>{{1, 6, 221, 57}}));
    EXPECT_NE(layout.said[0].rgb, layout.said[1].rgb);

    TBitmap picture = DrawDrillProgress(layout, BitmapFont{});
    for (const PlotPoint& point : layout.heard.points)
        EXPECT_EQ(picture.Pixel(point.x, point.y), layout.heard.rgb);
    for (const PlotSeries& series : layout.said)
        for (const PlotPoint& point : series.points) EXPECT_EQ(picture.Pixel(point.x, point.y), series.rgb);
}

TEST(DrillPlot, OnlyTheLatestRoundsAndMarks) {
    HearingAndSaying data;
    data.vowels = {"æ"};
    for (int i = 0; i < 40; ++i) {
        data.shares.push_back(i / 40.0);
        data.marks.push_back({i, "æ", i % 11});
    }
    const DrillProgressLayout layout = LayoutDrillProgress(data, 560, 200);
    ASSERT_EQ(layout.heard.points.size(), kDrillPlotLast);
    EXPECT_EQ(layout.heard.points.front().attempt, 10);
    EXPECT_EQ(layout.heard.points.front().x, layout.hearing.left);
    ASSERT_EQ(layout.said[0].points.size(), kDrillPlotLast);
    EXPECT_EQ(layout.said[0].points.back().x, layout.saying.right);
}

// Nothing yet: each panel says so; at the sizes the pages draw it, in the
// font the program draws with, no text covers another and the legends stay
// above the plots.
TEST(DrillPlot, EmptyPanelsAndTextsApart) {
    BitmapFont font;
    font.family = "DejaVu Sans";
    font.sizePoints = 8;
    for (const HearingAndSaying& data : {HearingAndSaying{{}, {"ɪ", "iː"}, {}}, Fixed()}) {
        for (auto [width, height] : {std::pair{560, 200}, {520, 160}}) {
            const DrillProgressLayout layout = LayoutDrillProgress(data, width, height);
            ProgressTexts texts;
            DrawDrillProgress(layout, font, &texts);
            std::vector<std::string> notes;
            for (const TextBox& box : texts.names) notes.push_back(box.text);
            if (data.shares.empty())
                EXPECT_EQ(notes, (std::vector<std::string>{"раундов пока нет", "оценок пока нет"}));
            else
                EXPECT_TRUE(notes.empty());
            std::vector<TextBox> all = texts.legend;
            all.insert(all.end(), texts.axis.begin(), texts.axis.end());
            all.insert(all.end(), texts.names.begin(), texts.names.end());
            for (size_t i = 0; i < all.size(); ++i)
                for (size_t j = i + 1; j < all.size(); ++j)
                    EXPECT_FALSE(Overlap(all[i], all[j])) << all[i].text << " covers " << all[j].text;
            for (const TextBox& entry : texts.legend) {
                EXPECT_LT(entry.y + entry.height, layout.hearing.top) << entry.text;
                EXPECT_LE(entry.x + entry.width, width) << entry.text;
            }
            EXPECT_EQ(texts.legend.size(), 5u) << "two titles, the share and the two vowels";
        }
    }
}

}  // namespace
}  // namespace qrv
