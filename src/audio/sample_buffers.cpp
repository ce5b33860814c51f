/*
 * Moves 16-bit samples through fixed-size arrays in both directions. The read side hands out
 * pointers into its array and slides unread samples to the front when a request runs past the end.
 * The write side collects samples until the next block does not fit, then passes them to a
 * callback. Reading has to begin with Reset, which does the first fill, and writing has to end
 * with Flush, because the last samples otherwise stay in the array.
 */
#include "audio/sample_buffers.h"

#include <algorithm>
#include <cstring>

namespace qrv {

TReadBuffer::TReadBuffer(int capacity) : Capacity(capacity > 0 ? capacity : 0) {
    if (Capacity > 0) Data.assign(static_cast<size_t>(Capacity), 0);
}

void TReadBuffer::Refill(int keepFrom) {
    if (Data.empty()) return;
    int kept = 0;
    // With 8 samples held and keepFrom 6, two move to the front and six are requested. If four
    // arrive, Count is 6 and the last two places are zeroed.
    if (keepFrom >= 0 && keepFrom < Count) {
        kept = Count - keepFrom;
        std::memmove(Data.data(), Data.data() + keepFrom, static_cast<size_t>(kept) * sizeof(int16_t));
    }
    int delivered = Fill(Data.data() + kept, Capacity - kept);
    // The callback's result is clamped so that Count stays within 0 to Capacity.
    if (delivered < 0) delivered = 0;
    if (delivered > Capacity - kept) delivered = Capacity - kept;
    Count = kept + delivered;
    std::fill(Data.begin() + Count, Data.end(), 0);
    Position = 0;
}

void TReadBuffer::Reset() {
    EndReached = false;
    Count = 0;
    Refill(0);
}

// pos is an index into the array, not into the whole stream. A refill moves the sample at pos to
// index 0, so a window from an earlier call no longer shows the same samples.
int TReadBuffer::ReadAt(int pos, int len, const int16_t*& window) {
    window = nullptr;
    if (Data.empty() || EndReached) return 0;
    Position = pos;
    int n = len;
    if (static_cast<int64_t>(pos) + len > Count) {
        // Refills only when the request passes Capacity. If it fits there but passes Count, the
        // last fill came up short and that is taken as the end: the remaining samples are returned
        // once, then 0 until Reset.
        if (static_cast<int64_t>(Position) + len > Capacity) Refill(Position);
        if (static_cast<int64_t>(Position) + len > Count) {
            n = Count - Position;
            EndReached = true;
        }
    }
    if (Position >= 0 && Position < Capacity) window = Data.data() + Position;
    return window ? n : std::min(n, 0);
}

int TReadBuffer::ReadNext(int advance, int len, const int16_t*& window) {
    return ReadAt(Position + advance, len, window);
}

TWriteBuffer::TWriteBuffer(int capacity) : Capacity(capacity > 0 ? capacity : 0) {
    Data.assign(static_cast<size_t>(Capacity), 0);
}

void TWriteBuffer::Write(const int16_t* samples, int len) {
    if (len <= 0 || Capacity == 0) return;
    // A block longer than Capacity always passes this test, so the loop below starts with an empty
    // buffer. With Capacity 4 and 10 samples, two parts of 4 go out and 2 stay.
    if (Count + len > Capacity) Flush();
    // Longer than the buffer: out in buffer-sized parts, so that no
    // recorded sample is dropped.
    while (len > Capacity) {
        std::memcpy(Data.data(), samples, static_cast<size_t>(Capacity) * sizeof(int16_t));
        Count = Capacity;
        Flush();
        samples += Capacity;
        len -= Capacity;
    }
    std::memcpy(Data.data() + Count, samples, static_cast<size_t>(len) * sizeof(int16_t));
    Count += len;
}

void TWriteBuffer::Flush() {
    if (Count > 0) DoFlush(Data.data(), Count);
    Count = 0;
}

TStereoWriteBuffer::TStereoWriteBuffer(int capacity) : TWriteBuffer(capacity) {
    // Shares Count with Data, so both sides must be the same length.
    RightData.assign(static_cast<size_t>(Capacity), 0);
}

void TStereoWriteBuffer::WriteStereo(const int16_t* left, const int16_t* right, int len) {
    if (len <= 0 || Capacity == 0) return;
    if (Count + len > Capacity) Flush();
    // Captures by reference, so each call sees the pointers as the loop has advanced them.
    auto append = [&](int n) {
        if (left) std::memcpy(Data.data() + Count, left, static_cast<size_t>(n) * sizeof(int16_t));
        if (right) std::memcpy(RightData.data() + Count, right, static_cast<size_t>(n) * sizeof(int16_t));
        Count += n;
    };
    while (len > Capacity) {
        append(Capacity);
        Flush();
        if (left) left += Capacity;
        if (right) right += Capacity;
        len -= Capacity;
    }
    append(len);
}

void TStereoWriteBuffer::Flush() {
    // Both sides leave in one call, bypassing DoFlush and OnFlush.
    if (Count > 0 && OnStereoFlush) OnStereoFlush(Data.data(), RightData.data(), Count);
    Count = 0;
}

}  // namespace qrv
