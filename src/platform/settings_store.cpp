#include "platform/settings_store.h"

#include "platform/paths.h"

namespace qrv {

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

SettingsStore& SettingsStore::User() {
    static SettingsStore store(DefaultPath());
    return store;
}

std::string SettingsStore::DefaultPath() {
    return XdgFolder("XDG_CONFIG_HOME", ".config") + "quorvane/settings.ini";
}

// Another program (or the user with an editor) may change the file while we
// run, as with the registry: every access reads it afresh. It is tiny.
bool SettingsStore::Reload(std::error_code& error) const {
    return ini_.Load(path_, FileKind::Settings, error);
}

bool SettingsStore::HasSection(const std::string& section) const {
    std::error_code ignored;
    Reload(ignored);
    return ini_.HasSection(section);
}

std::string SettingsStore::ReadText(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    std::error_code ignored;
    Reload(ignored);
    return ini_.Read(section, key, fallback);
}

std::error_code SettingsStore::WriteText(const std::string& section, const std::string& key,
                                         const std::string& value) {
    // A file that is there but cannot be read (refused: a pipe, far too
    // large) is not replaced by the one value.
    std::error_code refused;
    if (!Reload(refused)) return refused;
    ini_.Write(section, key, value);
    if (std::error_code error = MakeFolders(FolderOfPath(path_))) return error;
    return ini_.Save(path_);
}

}  // namespace qrv
