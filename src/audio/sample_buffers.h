// Sample buffers between the WAV files and their users: a sliding read
// window that pulls samples on demand, and write buffers that push full
// blocks out.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qrv {

class TReadBuffer {
public:
    // Put up to count samples at place; return how many were put.
    using FillEvent = std::function<int(int16_t* place, int count)>;

    explicit TReadBuffer(int capacity);
    virtual ~TReadBuffer() = default;

    void Reset();
    // Keeps the samples from index keepFrom on at the front and fills the rest.
    void Refill(int keepFrom);
    // The window of len samples at pos; returns how many are valid there
    // (0 or less: none) and points window at them.
    int ReadAt(int pos, int len, const int16_t*& window);
    int ReadNext(int advance, int len, const int16_t*& window);

    std::vector<int16_t> Data;  // empty when the capacity given was 0 or less
    int Count = 0;
    int Capacity = 0;
    int Position = 0;
    bool EndReached = false;
    FillEvent OnFill;

protected:
    virtual int Fill(int16_t* place, int count) { return OnFill ? OnFill(place, count) : 0; }
};

class TWriteBuffer {
public:
    using FlushEvent = std::function<void(const int16_t* samples, int count)>;

    explicit TWriteBuffer(int capacity);
    virtual ~TWriteBuffer() = default;

    // Appends samples, pushing the buffer out first when they do not fit.
    // A block longer than the whole buffer goes out in buffer-sized parts.
    void Write(const int16_t* samples, int len);
    virtual void Clear() { Count = 0; }
    virtual void Flush();

    std::vector<int16_t> Data;
    int Count = 0;
    int Capacity = 0;
    FlushEvent OnFlush;

protected:
    virtual void DoFlush(const int16_t* samples, int count) {
        if (OnFlush) OnFlush(samples, count);
    }
};

class TStereoWriteBuffer : public TWriteBuffer {
public:
    using StereoFlushEvent = std::function<void(const int16_t* left, const int16_t* right, int count)>;

    explicit TStereoWriteBuffer(int capacity);

    // Either side may be absent (nullptr): its array keeps what it held.
    void WriteStereo(const int16_t* left, const int16_t* right, int len);
    void Flush() override;

    std::vector<int16_t> RightData;
    StereoFlushEvent OnStereoFlush;
};

}  // namespace qrv
