#include "platform/ini_file.h"

#include "platform/atomic_file.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <sys/stat.h>

namespace qrv {

struct IniFile::Impl {
    CSimpleIniA ini{/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false};
};

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
IniFile::~IniFile() = default;

bool IniFile::Load(const std::string& path) {
    impl_->ini.Reset();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    LoadFromText(text);
    return true;
}

void IniFile::LoadFromText(const std::string& text) {
    impl_->ini.Reset();
    // Every line is read on its own, as the profile functions read it, so
    // that what is saved reads back the same: a lone carriage return ends a
    // line (it will once saved), a section name without its "]" ends with its
    // line instead of running on, and a byte order mark that starts a line's
    // text is dropped (the parser drops it at the start of the file, where
    // any line may land once saved).
    std::string lines;
    lines.reserve(text.size() + 16);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t");
        while (first != std::string::npos && line.compare(first, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(first, 3);
            first = line.find_first_not_of(" \t");
        }
        lines += line;
        if (first != std::string::npos && line[first] == '[' && line.find(']') == std::string::npos) lines += ']';
        lines += '\n';
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    impl_->ini.LoadData(lines.data(), lines.size());
}

std::string IniFile::ToText() const {
    std::string text;
    impl_->ini.Save(text);
    return text;
}

std::error_code IniFile::Save(const std::string& path) const {
    return WriteFileAtomically(path, ToText());
}

bool IniFile::HasSection(const std::string& section) const {
    return impl_->ini.GetSection(section.c_str()) != nullptr;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
    return impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::string IniFile::Read(const std::string& section, const std::string& key,
                          const std::string& fallback) const {
    const char* value = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return value ? std::string(value) : fallback;
}

void IniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    impl_->ini.SetValue(section.c_str(), key.c_str(), value.c_str());
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    impl_->ini.Delete(section.c_str(), key.c_str(), true);
}

void IniFile::DeleteSection(const std::string& section) {
    impl_->ini.Delete(section.c_str(), nullptr);
}

std::vector<std::string> IniFile::Sections() const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& entry : names) out.emplace_back(entry.pItem);
    return out;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllKeys(section.c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& entry : names) out.emplace_back(entry.pItem);
    return out;
}

}  // namespace qrv
