/*
 * Holds equal-sized records in one heap block, of which the first count_ are in use and capacity_
 * have room. Growth of every kind ends in SetCapacity, which silently ignores a size it will not
 * accept, so the appending methods look at the capacity again before they copy. Loading empties
 * the list first, then sizes it from the stored count and reads straight into the block.
 */
#include "audio/block_list.h"

#include "platform/bounded_file.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace qrv {

namespace {
// Keeps every byte size within 32 bits: 2-byte records give a maximum of 268,435,455.
constexpr int32_t kMaxBytes = (1 << 29) - 1;

// The list refuses capacities above its maximum; running into it is a
// request the program cannot meet, not one to ignore while writing past
// the block.
[[noreturn]] void ThrowFull() {
    throw std::length_error("Block list capacity exceeded");
}
}  // namespace

TBlockDataList::TBlockDataList(int32_t itemSize)
    : itemSize_(itemSize > 0 ? itemSize : 1), maxCapacity_(kMaxBytes / (itemSize > 0 ? itemSize : 1)) {}

TBlockDataList::~TBlockDataList() {
    std::free(data_);
}

void TBlockDataList::Get(int32_t index, void* destination) const {
    if (index < 0 || index >= count_) return;
    std::memcpy(destination, data_ + static_cast<size_t>(index) * itemSize_, itemSize_);
}

void TBlockDataList::Put(int32_t index, const void* source) {
    if (index < 0 || index >= count_) return;
    std::memcpy(data_ + static_cast<size_t>(index) * itemSize_, source, itemSize_);
}

void* TBlockDataList::ItemPtr(int32_t index) const {
    if (index < 0 || index >= count_) return nullptr;
    return data_ + static_cast<size_t>(index) * itemSize_;
}

void TBlockDataList::SetCapacity(int32_t n) {
    // Refusing n below count_ means shrinking never cuts off records in use.
    if (n < count_ || n > maxCapacity_ || n == capacity_) return;
    if (n == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    void* grown = std::realloc(data_, static_cast<size_t>(n) * itemSize_);
    // data_ still holds the old block here, so a failed allocation loses no records.
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = n;
}

void TBlockDataList::Grow() {
    // From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then a
    // quarter more each time.
    int32_t delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
    SetCapacity(capacity_ + delta);
}

void TBlockDataList::EnsureRoom(int32_t n) {
    if (static_cast<int64_t>(count_) + n <= capacity_) return;
    // Both branches leave slack for later blocks. With count and capacity at 100, n = 10 asks for
    // 200 and n = 60 for 220. The sums are 64-bit because 2 * n alone can exceed 32 bits.
    int64_t wanted = n < count_ / 2 ? static_cast<int64_t>(capacity_) + count_
                                    : static_cast<int64_t>(capacity_) + 2 * static_cast<int64_t>(n);
    if (wanted > maxCapacity_) wanted = maxCapacity_;
    SetCapacity(static_cast<int32_t>(wanted));
}

// Returns the new record's index. The source must lie outside this list, since growing can move
// the block.
int32_t TBlockDataList::Add(const void* source) {
    if (count_ == capacity_) Grow();
    if (count_ == capacity_) ThrowFull();
    std::memcpy(data_ + static_cast<size_t>(count_) * itemSize_, source, itemSize_);
    return count_++;
}

void TBlockDataList::AddBlock(const void* source, int32_t n) {
    if (n <= 0) return;
    EnsureRoom(n);
    if (static_cast<int64_t>(count_) + n > capacity_) ThrowFull();
    std::memcpy(data_ + static_cast<size_t>(count_) * itemSize_, source, static_cast<size_t>(n) * itemSize_);
    count_ += n;
}

void TBlockDataList::Delete(int32_t index, int32_t n) {
    if (index < 0 || index >= count_ || n <= 0) return;
    // Subtracting avoids overflow in index + n. Of 10 records, index 7 with n = 5 deletes 3.
    if (n > count_ - index) n = count_ - index;
    size_t after = static_cast<size_t>(count_ - index - n) * itemSize_;
    // The ranges can overlap, hence memmove; the capacity stays as it was.
    std::memmove(data_ + static_cast<size_t>(index) * itemSize_,
                 data_ + static_cast<size_t>(index + n) * itemSize_, after);
    count_ -= n;
}

void TBlockDataList::SetCount(int32_t n) {
    if (n < 0 || n > maxCapacity_) return;
    if (n > capacity_) SetCapacity(n);
    // Added records start as zeros, also where deleted ones had left old bytes.
    if (n > count_)
        std::memset(data_ + static_cast<size_t>(count_) * itemSize_, 0,
                    static_cast<size_t>(n - count_) * itemSize_);
    count_ = n;
}

void TBlockDataList::Clear() {
    // Works only after the count is 0, as a capacity below the count is ignored.
    SetCount(0);
    SetCapacity(0);
}

// File form: a 32-bit little-endian record count, then the records.
void TBlockDataList::SaveToStream(std::ostream& stream) const {
    // Shifts fix the byte order on any machine: 258 is written as 2, 1, 0, 0.
    uint8_t header[4] = {static_cast<uint8_t>(count_), static_cast<uint8_t>(count_ >> 8),
                         static_cast<uint8_t>(count_ >> 16), static_cast<uint8_t>(count_ >> 24)};
    stream.write(reinterpret_cast<const char*>(header), 4);
    if (count_ > 0)
        stream.write(reinterpret_cast<const char*>(data_), static_cast<std::streamsize>(count_) * itemSize_);
    if (!stream) throw std::runtime_error("Stream write error");
}

void TBlockDataList::LoadFromStream(std::istream& stream) {
    Clear();
    uint8_t header[4];
    if (!stream.read(reinterpret_cast<char*>(header), 4)) throw std::runtime_error("Stream read error");
    int32_t count = static_cast<int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                         static_cast<uint32_t>(header[3]) << 24);
    // A count with its top bit set turns negative and, like zero, gives an empty list without an
    // error.
    if (count <= 0) return;
    // SetCount would ignore such a count, leaving no block for the read below.
    if (count > maxCapacity_) throw std::runtime_error("Stream read error: record count too large");
    SetCount(count);
    if (!stream.read(reinterpret_cast<char*>(data_), static_cast<std::streamsize>(count) * itemSize_)) {
        // A short stream leaves the list empty, not partly filled.
        Clear();
        throw std::runtime_error("Stream read error");
    }
}

void TBlockDataList::SaveToFile(const std::string& name) const {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("Cannot create file " + name);
    SaveToStream(file);
}

void TBlockDataList::LoadFromFile(const std::string& name) {
    std::string bytes;
    std::error_code error;
    // The list is untouched until the whole file is in memory, so a failure here keeps its old
    // records.
    if (!ReadBoundedFile(name, FileKind::Sound, bytes, error))
        throw std::runtime_error("Cannot open file " + name + ": " + error.message());
    std::istringstream file(bytes);
    LoadFromStream(file);
}

}  // namespace qrv
