/*
 * Checks the buffers between sample streams and the code that reads or writes them in pieces. The
 * read tests pull windows from a counting supplier, so a sample's value tells its position; the
 * write tests collect what the flush callbacks hand over. Together they fix the order of samples,
 * the behaviour at the end of data and when a flush happens.
 */
#include "audio/sample_buffers.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// A supplier of the numbers 0, 1, 2, ... up to total.
struct Counter {
    int next = 0;
    int total;
    int Fill(int16_t* place, int count) {
        // Near the end fewer samples than asked are delivered, and then 0, which tells the buffer
        // that the data is over.
        int n = std::min(count, total - next);
        for (int i = 0; i < n; ++i) place[i] = static_cast<int16_t>(next++);
        return n;
    }
};

TEST(ReadBufferTest, OverlappingWindowsAcrossRefills) {
    Counter counter{0, 200000};
    TReadBuffer buffer(65536);
    buffer.OnFill = [&](int16_t* place, int count) { return counter.Fill(place, count); };
    buffer.Reset();
    const int16_t* window = nullptr;
    int n = buffer.ReadAt(0, 512, window);
    int expectedStart = 0;
    int windows = 0;
    int lastLength = 0;
    while (n > 0) {
        // Values wrap beyond 32767, so the expected position goes through the same cast. As the
        // supplier counts by one, checking both ends of a window reveals a shift at a refill.
        ASSERT_EQ(window[0], static_cast<int16_t>(expectedStart)) << "window " << windows;
        ASSERT_EQ(window[n - 1], static_cast<int16_t>(expectedStart + n - 1));
        lastLength = n;
        ++windows;
        expectedStart += 448;
        // Advancing 448 with a length of 512 makes neighbouring windows share 64 samples, which
        // must survive a refill.
        n = buffer.ReadNext(448, 512, window);
    }
    // The last window is the short one, delivered once.
    EXPECT_EQ(lastLength, 200000 - (expectedStart - 448));
    EXPECT_LT(lastLength, 512);
    EXPECT_TRUE(buffer.EndReached);
    EXPECT_EQ(buffer.ReadNext(448, 512, window), 0);
    // 199488 / 448 gives 445 whole steps, so 446 full windows; the short one starts at 446 * 448 =
    // 199808 and holds 192 samples, 447 in all.
    EXPECT_EQ(windows, (200000 - 512) / 448 + 2);
}

TEST(ReadBufferTest, ResetStartsAgainAndNoDataMeansNothing) {
    TReadBuffer none(0);
    const int16_t* window = nullptr;
    EXPECT_EQ(none.ReadAt(0, 10, window), 0);
    EXPECT_EQ(window, nullptr);

    Counter counter{0, 5};
    TReadBuffer buffer(16);
    buffer.OnFill = [&](int16_t* place, int count) { return counter.Fill(place, count); };
    buffer.Reset();
    EXPECT_EQ(buffer.ReadAt(0, 8, window), 5);
    EXPECT_TRUE(buffer.EndReached);
    // The short window was already handed out, so asking for the same place again gives nothing.
    EXPECT_EQ(buffer.ReadAt(0, 8, window), 0);
    // Reset restarts the buffer but not the supplier, which has to be rewound separately.
    counter = {0, 5};
    buffer.Reset();
    EXPECT_EQ(buffer.ReadAt(2, 2, window), 2);
    EXPECT_EQ(window[0], 2);
    EXPECT_LE(buffer.ReadAt(7, 2, window), 0);  // beyond the valid samples
}

TEST(WriteBufferTest, FlushesWhenFullAndKeepsOrder) {
    std::vector<int16_t> out;
    TWriteBuffer buffer(1000);
    buffer.OnFlush = [&](const int16_t* s, int n) { out.insert(out.end(), s, s + n); };
    std::vector<int16_t> block(512);
    for (int b = 0; b < 5; ++b) {
        for (int i = 0; i < 512; ++i) block[i] = static_cast<int16_t>(b * 512 + i);
        buffer.Write(block.data(), 512);
    }
    // Two blocks of 512 exceed 1000, so each write from the second on first flushes the block
    // before it; blocks are not split to fill the buffer.
    EXPECT_EQ(out.size(), 4u * 512);  // the fifth block is still buffered
    buffer.Flush();
    ASSERT_EQ(out.size(), 5u * 512);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(i));
    // Empty and negative counts add nothing, and flushing an empty buffer leaves the output
    // unchanged.
    buffer.Write(block.data(), 0);
    buffer.Write(block.data(), -3);
    buffer.Flush();
    EXPECT_EQ(out.size(), 5u * 512);
}

TEST(WriteBufferTest, StereoAbsentSideKeepsItsArray) {
    std::vector<int16_t> left, right;
    TStereoWriteBuffer buffer(8);
    buffer.OnStereoFlush = [&](const int16_t* l, const int16_t* r, int n) {
        left.assign(l, l + n);
        right.assign(r, r + n);
    };
    const int16_t a[] = {1, 2};
    const int16_t b[] = {-1, -2};
    buffer.WriteStereo(a, b, 2);
    buffer.Flush();
    const int16_t c[] = {5, 6};
    // With no right side, that array is neither written nor zeroed. The flush put the position
    // back to the start, so the same two places still hold -1 and -2 and are delivered again.
    buffer.WriteStereo(c, nullptr, 2);
    buffer.Flush();
    EXPECT_EQ(left, (std::vector<int16_t>{5, 6}));
    EXPECT_EQ(right, (std::vector<int16_t>{-1, -2}));
}

}  // namespace
}  // namespace qrv
