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
    impl_->ini.LoadData(text.data(), text.size());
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
