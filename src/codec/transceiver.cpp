/*
 * Packs bit fields into 32-bit words and unpacks them again, over a file or over blocks of memory.
 * WriteBits and ReadBits work on Accumulator and Filled alone; the virtual FlushWord and FillWord
 * move whole words between these and a carrier. Filled counts the bits gathered so far when
 * writing and the bits not yet handed out when reading. A file being written must end with Finish,
 * which pads the last word and commits the output; a memory reader can go back to its last Mark.
 */
#include "codec/transceiver.h"

#include "platform/bounded_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrv {

namespace {
constexpr size_t kFileBuffer = 64 * 1024;

// Width 32 is a case of its own because shifting a 32-bit value by 32 is undefined.
uint32_t LowBits(uint32_t value, int width) {
    return width >= 32 ? value : value & ((1u << width) - 1);
}
}  // namespace

// The range check comes before any state changes, so a refused value leaves the stream as it was.
// A word that has just become full stays in the accumulator with Filled at 32; the next field, or
// the end of the stream, flushes it.
void TTransiver::WriteBits(uint32_t value, int width) {
    if (width < 0 || width > 32 || (width < 32 && (static_cast<uint64_t>(value) >> width) != 0))
        throw std::out_of_range("SF6: value " + std::to_string(value) + " does not fit in " +
                                std::to_string(width) + " bits");
    TotalBits += width;
    if (width == 0) return;
    int free = 32 - Filled;
    if (width <= free) {
        Accumulator = width == 32 ? value : (Accumulator << width) | value;
        Filled = static_cast<uint8_t>(Filled + width);
        return;
    }
    // The field straddles two words: its upper bits complete this one and the rest start the next.
    // With Filled at 30, the 5-bit value 10110 has free = 2 and rest = 3, so 10 goes out with the
    // old word and 110 opens the new one. When free is 0, rest may be 32, and the shift by rest
    // must be skipped.
    int rest = width - free;
    if (free > 0) {
        Accumulator = (Accumulator << free) | (value >> rest);
        Filled = 32;
    }
    FlushWord();
    Accumulator = LowBits(value, rest);
    Filled = static_cast<uint8_t>(rest);
}

// Bits are taken from the top down by lowering Filled; the accumulator itself is not shifted. If
// the carrier runs dry after i bits, value holds those i bits right-aligned and i is returned.
int TTransiver::ReadBits(int width, uint32_t& value) {
    TotalBits += width;
    value = 0;
    for (int i = 0; i < width; ++i) {
        if (Filled == 0) FillWord();
        if (Filled == 0) return i;
        value = (value << 1) | ((Accumulator >> (Filled - 1)) & 1u);
        --Filled;
    }
    return width;
}

// --- file ---

TFileTransiver::TFileTransiver(char mode, const std::string& fileName)
    : TTransiver(mode), fileName_(fileName) {
    if (mode == 'w') {
        output_ = std::make_unique<AtomicOutput>(fileName, AtomicSync::Unsynced);
        // The descriptor is borrowed: output_ owns it, which is why Finish and Abandon do not
        // close it in mode 'w'.
        fd_ = output_->Fd();
        if (fd_ < 0)
            throw EFileOpenError("Can not open file!\r" + fileName + ": " + output_->Error().message());
        return;
    }
    std::error_code error;
    fd_ = OpenBoundedFile(fileName, FileKind::Sound, error);
    if (fd_ < 0) throw EFileOpenError("Can not open file!\r" + fileName + ": " + error.message());
}

TFileTransiver::~TFileTransiver() {
    try {
        Finish();
    } catch (const EInOutError&) {
        // A destructor cannot report; Finish() is there for callers who care.
    }
}

void TFileTransiver::Finish() {
    if (finished_) return;
    // Set before the work starts, so that the destructor does not try again after a failed Finish
    // or after Abandon.
    finished_ = true;
    if (Mode != 'w') {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    FlushWord();
    try {
        WriteBuffer();
    } catch (const EInOutError&) {
        Abandon();
        throw;
    }
    fd_ = -1;
    if (std::error_code error = output_->Commit())
        throw EInOutError("Write file error!\r" + fileName_ + ": " + error.message());
}

void TFileTransiver::Abandon() {
    finished_ = true;
    if (!output_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (output_) output_->Abandon();
}

void TFileTransiver::FlushWord() {
    uint32_t word = LeftAligned();
    // The lowest byte goes first whatever the byte order of the machine; FillWord puts the word
    // together in the same order.
    for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<uint8_t>(word >> (8 * i)));
    Accumulator = 0;
    Filled = 0;
    if (buffer_.size() >= kFileBuffer) WriteBuffer();
}

// A write may accept only part of the buffer, so the loop goes on from done. A result of 0 counts
// as an error, since repeating it might never end.
void TFileTransiver::WriteBuffer() {
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EInOutError("Write file error!\r" + fileName_ + ": " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void TFileTransiver::FillWord() {
    // Fewer than four unread bytes are left. They move to the front and the new data goes in
    // behind them, so a word split between two reads is joined.
    if (readAt_ + 4 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readAt_));
        readAt_ = 0;
        size_t have = buffer_.size();
        buffer_.resize(have + kFileBuffer);
        ssize_t n;
        do {
            n = fd_ >= 0 ? ::read(fd_, buffer_.data() + have, kFileBuffer) : 0;
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw EInOutError("Read file error!\r" + fileName_ + ": " + std::strerror(errno));
        buffer_.resize(have + static_cast<size_t>(n));
    }
    // Without a full word, Filled stays 0, which ReadBits takes as the end of the data.
    if (readAt_ + 4 > buffer_.size()) {
        Filled = 0;
        return;
    }
    const uint8_t* p = buffer_.data() + readAt_;
    // The cast keeps the top byte from being shifted into the sign bit of an int.
    Accumulator = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    Filled = 32;
    readAt_ += 4;
}

// --- memory transmitter ---

TMemTransmiter::TMemTransmiter(int bufferBytes, BlockFunction block)
    : TTransiver('w'), Capacity(bufferBytes / 4 - 1), block_(std::move(block)) {
    // One word beyond Capacity is reserved for the partial word SendBlock adds: 1,024 bytes give
    // 256 words and a Capacity of 255.
    if (Capacity < 1) Capacity = 1;
    words_.assign(static_cast<size_t>(Capacity) + 1, 0);
}

TMemTransmiter::~TMemTransmiter() {
    SendBlock();
}

void TMemTransmiter::FlushWord() {
    // Only a full accumulator reaches here (WriteBits flushes full words).
    words_[static_cast<size_t>(finished_++)] = Accumulator;
    Accumulator = 0;
    Filled = 0;
    if (finished_ >= Capacity) SendBlock();
}

// The bit count tells the receiver where the data ends in the last word: 2 finished words and 5
// pending bits make 69. The words are zeroed afterwards, so the callback must use or copy them
// before it returns. It is also called when nothing is pending, with 0 bits.
void TMemTransmiter::SendBlock() {
    words_[static_cast<size_t>(finished_)] = LeftAligned();
    int64_t bits = static_cast<int64_t>(finished_) * 32 + Filled;
    if (block_) block_(words_.data(), bits);
    Accumulator = 0;
    Filled = 0;
    finished_ = 0;
    std::fill(words_.begin(), words_.end(), 0);
}

// --- memory receiver ---

TMemReceiver::TMemReceiver(Notify notify) : TTransiver('r'), notify_(std::move(notify)) {}

// Copies whole words, so data must hold the bit count rounded up: 40 bits take 2 words. The
// notification runs inside this call, after the block has been queued, so its handler can already
// read the new bits.
int64_t TMemReceiver::AddBlock(const uint32_t* data, int64_t bits) {
    if (bits <= 0) return 0;
    Block block{bits, std::vector<uint32_t>(static_cast<size_t>((bits + 31) / 32))};
    std::memcpy(block.words.data(), data, block.words.size() * sizeof(uint32_t));
    blocks_.push_back(std::move(block));
    remaining_ += bits;
    if (notify_) notify_(remaining_);
    return bits;
}

int TMemReceiver::ReadBits(int width, uint32_t& value) {
    value = 0;
    // All or nothing: a field that has not fully arrived consumes no bits. remaining_ includes the
    // bits already moved to the accumulator.
    if (remaining_ < width) return 0;
    int n = TTransiver::ReadBits(width, value);
    remaining_ -= n;
    return n;
}

void TMemReceiver::FillWord() {
    while (Filled < 32) {
        if (block_ >= blocks_.size()) return;
        if (position_ >= blocks_[block_].bits) {
            // Stays on the last block instead of stepping past it, so that reading continues there
            // once AddBlock appends another.
            if (block_ + 1 >= blocks_.size()) return;
            ++block_;
            position_ = 0;
            continue;
        }
        const Block& block = blocks_[block_];
        int offset = static_cast<int>(position_ % 32);
        int take = std::min(32 - offset, 32 - static_cast<int>(Filled));
        uint32_t word = block.words[static_cast<size_t>(position_ / 32)];
        uint32_t bits = (word << offset) >> (32 - take);  // take bits from offset, counted from the top
        Accumulator = take == 32 ? bits : (Accumulator << take) | bits;
        Filled = static_cast<uint8_t>(Filled + take);
        position_ += take;
    }
}

void TMemReceiver::Mark() {
    mark_ = Current();
}

void TMemReceiver::Commit(bool keep) {
    if (!keep) {
        remaining_ = mark_.remaining;
        Accumulator = mark_.accumulator;
        Filled = mark_.filled;
        position_ = mark_.position;
        block_ = mark_.block;
        return;
    }
    // Blocks before the current one are finished and can go. With the mark in block 0 and reading
    // in block 2, blocks 0 and 1 are erased and the current block becomes index 0. The mark must
    // then be taken anew, because its old position refers to an erased block.
    if (block_ > mark_.block) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(mark_.block),
                      blocks_.begin() + static_cast<std::ptrdiff_t>(block_));
        block_ = mark_.block;
    }
    mark_ = Current();
}

}  // namespace qrv
