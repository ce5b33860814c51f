// A growable array of fixed-size records stored back to back.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace qrv {

class TBlockDataList {
public:
    explicit TBlockDataList(int32_t itemSize);
    virtual ~TBlockDataList();
    TBlockDataList(const TBlockDataList&) = delete;
    TBlockDataList& operator=(const TBlockDataList&) = delete;

    // Copy record index out / in; ignored outside 0 .. Count - 1.
    virtual void Get(int32_t index, void* destination) const;
    virtual void Put(int32_t index, const void* source);
    virtual void Grow();
    // Room for n more records.
    virtual void EnsureRoom(int32_t n);
    virtual void LoadFromFile(const std::string& name);
    virtual void LoadFromStream(std::istream& stream);
    virtual void SaveToFile(const std::string& name) const;
    virtual void SaveToStream(std::ostream& stream) const;
    virtual void Clear();

    // Record index inside Data, or nullptr outside the range; valid until
    // the capacity changes.
    void* ItemPtr(int32_t index) const;
    int32_t Add(const void* source);
    void AddBlock(const void* source, int32_t n);
    void Delete(int32_t index, int32_t n);
    void SetCount(int32_t n);
    void SetCapacity(int32_t n);

    void* Data() const { return data_; }
    int32_t ItemSize() const { return itemSize_; }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    int32_t MaxCapacity() const { return maxCapacity_; }

private:
    uint8_t* data_ = nullptr;
    int32_t itemSize_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t maxCapacity_;
};

// 16-bit samples.
class TSampleList : public TBlockDataList {
public:
    TSampleList() : TBlockDataList(2) {}
    int16_t* Samples() const { return static_cast<int16_t*>(Data()); }
};

}  // namespace qrv
