/*
 * Loads and saves a list of byte items and packs or unpacks the fields inside one item. Loading
 * reads the whole file into memory, checks the header through the virtual CheckHead, then appends
 * item by item; saving writes the same layout back. TDataComposer and TDataExtracter agree on the
 * field format: little-endian integers of four bytes, and strings behind a length of two bytes.
 * Field order is not stored, so a reader must ask for fields in the order they were written.
 */
#include "workbench/data_list.h"

#include "platform/bounded_file.h"
#include "platform/translation.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qrv {

namespace {

constexpr size_t kMaxItem = 65535;

void ReadExactly(std::istream& stream, void* destination, size_t count) {
    // An empty item has no buffer, so its null destination must not reach the stream.
    if (count == 0) return;
    if (!stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(count)))
        throw EDataTruncated(_("Unexpected end of data"));
}

void WriteLe32(std::ostream& stream, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
    stream.write(bytes, 4);
}

}  // namespace

std::unique_ptr<TDataItem> NewDataItem() {
    return std::make_unique<TDataItem>();
}

void SetDataSize(TDataItem& item, uint16_t n) {
    // A larger buffer is kept together with its Length: an item of 10 bytes asked for 4 still
    // reports 10. When a new buffer is made, the old bytes are not carried over.
    if (item.Length >= n && (item.Data || n == 0)) return;
    item.Data.reset();
    item.Length = n;
    if (n > 0) item.Data = std::make_unique<uint8_t[]>(n);
}

void ClearDataItem(TDataItem& item) {
    item.Data.reset();
    item.Length = 0;
}

TDataList::TDataList() = default;
TDataList::~TDataList() = default;

bool TDataList::CheckHead(std::istream&) {
    return true;
}
void TDataList::WriteHead(std::ostream&) const {}
void TDataList::Clear() {
    items_.clear();
}

const TDataItem& TDataList::GetItem(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<size_t>(index)];
}

int TDataList::AddItem(std::unique_ptr<TDataItem> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
}

int TDataList::AddBytes(const std::string& bytes) {
    if (bytes.size() > kMaxItem) throw std::length_error("An item holds at most 65,535 bytes");
    auto item = NewDataItem();
    SetDataSize(*item, static_cast<uint16_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(item->Data.get(), bytes.data(), bytes.size());
    return AddItem(std::move(item));
}

// Layout after the header: int32 count N (little-endian; 0 or less: no
// items), then N times a uint16 length L and L bytes.
void TDataList::LoadFromStream(std::istream& stream) {
    if (ControlHead && !CheckHead(stream)) throw EReadHeadError();
    uint8_t countBytes[4];
    ReadExactly(stream, countBytes, 4);
    // The top byte is made unsigned before its shift, since a byte of 0x80 or more would not fit
    // an int there. Bytes 2C 01 00 00 give 300; FF FF FF FF give -1, and the loop below does not
    // run.
    int32_t count = static_cast<int32_t>(countBytes[0] | countBytes[1] << 8 | countBytes[2] << 16 |
                                         static_cast<uint32_t>(countBytes[3]) << 24);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t lengthBytes[2];
        ReadExactly(stream, lengthBytes, 2);
        auto item = NewDataItem();
        SetDataSize(*item, static_cast<uint16_t>(lengthBytes[0] | lengthBytes[1] << 8));
        ReadExactly(stream, item->Data.get(), item->Length);
        // Added once its bytes are complete, so a stream that ends early leaves the items before
        // the cut in the list.
        AddItem(std::move(item));
    }
}

// Sound bases are binary whatever their name says; an XML file here is a
// mistake the header check reports.
void TDataList::LoadFromFile(const std::string& fileName) {
    std::string bytes;
    std::error_code error;
    if (!ReadBoundedFile(fileName, FileKind::SoundBase, bytes, error))
        throw EFileOpenError(_("Cannot open file \"") + fileName + "\". " + error.message());
    std::istringstream file(bytes);
    try {
        LoadFromStream(file);
    } catch (const EDataTruncated&) {
        // Thrown again to name the file, which the stream reader does not know; a header error
        // passes through unchanged.
        throw EDataTruncated(_("Unexpected end of file: ") + fileName);
    }
}

void TDataList::SaveToStream(std::ostream& stream) const {
    if (ControlHead) WriteHead(stream);
    int32_t count = 0;
    // AddItem accepts a null pointer. Such entries are left out of the count as well as of the
    // body, because the two must match for the file to load.
    for (const auto& item : items_)
        if (item) ++count;
    WriteLe32(stream, count);
    for (const auto& item : items_) {
        if (!item) continue;
        char length[2] = {static_cast<char>(item->Length & 0xFF), static_cast<char>(item->Length >> 8)};
        stream.write(length, 2);
        if (item->Length > 0) stream.write(reinterpret_cast<const char*>(item->Data.get()), item->Length);
    }
    // A failed write leaves the stream in its failed state, so one check here covers every write
    // above.
    if (!stream) throw EDataControl(_("Write error"));
}

void TDataList::SaveToFile(const std::string& fileName) const {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) throw EFileOpenError(_("Cannot create file \"") + fileName + "\". " + std::strerror(errno));
    SaveToStream(file);
    // Closing flushes what is still buffered, so a full disk may show up as late as this; hence
    // the second check after it.
    file.close();
    if (!file) throw EDataControl(_("Write error: ") + fileName);
}

void TDataExtracter::ReadData(void* buffer, uint16_t count) {
    // Without an item the buffer stays as the caller set it, which is why ReadString and
    // ReadInteger start from zeros and then give an empty string and 0.
    if (!Item) return;
    // Added as size_t, so the sum cannot wrap at 65,535. On a throw neither the buffer nor
    // Position has changed.
    if (static_cast<size_t>(Position) + count > Item->Length) throw ENoDataLength();
    if (count > 0) std::memcpy(buffer, Item->Data.get() + Position, count);
    Position = static_cast<uint16_t>(Position + count);
}

void TDataExtracter::ReadString(std::string& text) {
    uint8_t length[2] = {0, 0};
    ReadData(length, 2);
    // Bytes 03 00 61 62 63 give n = 3 and the text "abc", and move Position on by 5.
    uint16_t n = static_cast<uint16_t>(length[0] | length[1] << 8);
    text.assign(n, '\0');
    if (n > 0) ReadData(text.data(), n);
}

int32_t TDataExtracter::ReadInteger() {
    uint8_t bytes[4] = {0, 0, 0, 0};
    ReadData(bytes, 4);
    return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

void TDataComposer::WriteString(const std::string& text) {
    // Checked before anything is appended, so a throw leaves the item as it was. The 2 counts the
    // length prefix: an empty item takes a string of at most 65,533 bytes.
    if (bytes_.size() + 2 + text.size() > kMaxItem)
        throw std::length_error("An item holds at most 65,535 bytes");
    bytes_ += static_cast<char>(text.size() & 0xFF);
    bytes_ += static_cast<char>(text.size() >> 8);
    bytes_ += text;
}

void TDataComposer::WriteInteger(int32_t value) {
    if (bytes_.size() + 4 > kMaxItem) throw std::length_error("An item holds at most 65,535 bytes");
    uint32_t v = static_cast<uint32_t>(value);
    // Lowest byte first, as ReadInteger expects: 258 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>(v >> (8 * i));
}

}  // namespace qrv
