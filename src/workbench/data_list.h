// A data container: opaque byte items of up to 65,535 bytes, stored as a
// count followed by length-prefixed items, behind an optional header that a
// descendant defines.
#pragma once

#include "audio/io_error.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

class EDataControl : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadHeadError : public EDataControl {
public:
    EReadHeadError() : EDataControl("Head control error!") {}
};
// The file ends inside the count or inside an item.
class EDataTruncated : public EDataControl {
public:
    using EDataControl::EDataControl;
};
// A field read runs past the end of its item.
class ENoDataLength : public std::runtime_error {
public:
    ENoDataLength() : std::runtime_error("Length data error!") {}
};

struct TDataItem {
    uint16_t Length = 0;
    std::unique_ptr<uint8_t[]> Data;  // Length bytes; none when Length is 0
};

std::unique_ptr<TDataItem> NewDataItem();
// Room for n bytes: a buffer of exactly n bytes unless it holds n already.
void SetDataSize(TDataItem& item, uint16_t n);
void ClearDataItem(TDataItem& item);

class TDataList {
public:
    TDataList();
    virtual ~TDataList();
    TDataList(const TDataList&) = delete;
    TDataList& operator=(const TDataList&) = delete;

    virtual bool CheckHead(std::istream& stream);
    virtual void WriteHead(std::ostream& stream) const;
    virtual void Clear();
    // Appends the file's items to those the list holds.
    virtual void LoadFromFile(const std::string& fileName);
    virtual void LoadFromStream(std::istream& stream);
    virtual void SaveToFile(const std::string& fileName) const;
    virtual void SaveToStream(std::ostream& stream) const;

    int Count() const { return static_cast<int>(items_.size()); }
    // Throws std::out_of_range outside 0 .. Count - 1.
    const TDataItem& GetItem(int index) const;
    int AddItem(std::unique_ptr<TDataItem> item);
    // Appends an item holding a copy of bytes (at most 65,535).
    int AddBytes(const std::string& bytes);

    bool ControlHead = true;

private:
    std::vector<std::unique_ptr<TDataItem>> items_;
};

// Reads the fields of one item front to back.
class TDataExtracter {
public:
    explicit TDataExtracter(const TDataItem* item) : Item(item) {}

    void ReadData(void* buffer, uint16_t count);
    void ReadString(std::string& text);
    int32_t ReadInteger();
    bool AtEnd() const { return !Item || Position == Item->Length; }

    const TDataItem* Item;
    uint16_t Position = 0;
};

// Lays out the fields of an item the way TDataExtracter reads them.
class TDataComposer {
public:
    // Throws std::length_error when the item would exceed 65,535 bytes.
    void WriteString(const std::string& text);
    void WriteInteger(int32_t value);
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace qrv
