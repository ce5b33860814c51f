// Bit packing for SF6 streams: fields most significant bit first into 32-bit
// words stored little-endian, and the carriers of those words.
#pragma once

#include "audio/io_error.h"
#include "platform/atomic_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

class TTransiver {
public:
    explicit TTransiver(char mode) : Mode(mode) {}
    virtual ~TTransiver() = default;
    TTransiver(const TTransiver&) = delete;
    TTransiver& operator=(const TTransiver&) = delete;

    virtual void FlushWord() = 0;
    virtual void FillWord() = 0;
    // Throws std::out_of_range for a value wider than width (0 ... 32).
    virtual void WriteBits(uint32_t value, int width);
    // Bits actually read; width when complete.
    virtual int ReadBits(int width, uint32_t& value);

    char Mode;
    uint32_t Accumulator = 0;
    uint8_t Filled = 0;
    int64_t TotalBits = 0;

protected:
    // The partial accumulator, left-aligned with zero bits on the right.
    uint32_t LeftAligned() const {
        return Filled == 0 || Filled == 32 ? Accumulator : Accumulator << (32 - Filled);
    }
};

// A file of 32-bit words. Throws EFileOpenError (naming the file) when it
// cannot be opened, EInOutError when it cannot be read or written.
class TFileTransiver : public TTransiver {
public:
    TFileTransiver(char mode, const std::string& fileName);
    ~TFileTransiver() override;
    void FlushWord() override;
    void FillWord() override;
    // Writes the last word, closes the file and (mode 'w') moves it from its
    // temporary name to its own; also done by the destructor.
    void Finish();
    // Mode 'w': drops what was written; what was at the name stays.
    void Abandon();

private:
    // Writes the words collected so far.
    void WriteBuffer();

    int fd_ = -1;
    std::unique_ptr<AtomicOutput> output_;  // mode 'w'
    std::string fileName_;
    std::vector<uint8_t> buffer_;  // words not yet written, or read ahead
    size_t readAt_ = 0;
    bool finished_ = false;
};

// Collects words and hands them on in blocks.
class TMemTransmiter : public TTransiver {
public:
    using BlockFunction = std::function<void(const uint32_t* words, int64_t bits)>;
    TMemTransmiter(int bufferBytes, BlockFunction block);
    ~TMemTransmiter() override;
    void FlushWord() override;
    void FillWord() override {}
    void SendBlock();

    int Capacity;

private:
    std::vector<uint32_t> words_;
    int finished_ = 0;
    BlockFunction block_;
};

// Takes blocks of words handed in and lets the codec read across them, with
// a mark to commit to or roll back to.
class TMemReceiver : public TTransiver {
public:
    using Notify = std::function<void(int64_t remaining)>;
    explicit TMemReceiver(Notify notify = nullptr);
    void SetNotify(Notify notify) { notify_ = std::move(notify); }

    int64_t AddBlock(const uint32_t* data, int64_t bits);
    int ReadBits(int width, uint32_t& value) override;
    void FlushWord() override {}
    void FillWord() override;
    void Mark();
    void Commit(bool keep);
    int64_t Remaining() const { return remaining_; }
    size_t BlockCount() const { return blocks_.size(); }

private:
    struct Block {
        int64_t bits;
        std::vector<uint32_t> words;
    };
    struct State {
        int64_t remaining = 0;
        uint32_t accumulator = 0;
        uint8_t filled = 0;
        int64_t position = 0;
        size_t block = 0;
    };
    State Current() const { return {remaining_, Accumulator, Filled, position_, block_}; }

    std::vector<Block> blocks_;
    int64_t remaining_ = 0;
    size_t block_ = 0;
    int64_t position_ = 0;
    Notify notify_;
    State mark_;
};

}  // namespace qrv
