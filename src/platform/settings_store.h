// The per-user settings that the registry holds on other platforms: one INI
// file under $XDG_CONFIG_HOME (default ~/.config), sections named like the
// registry key paths ("Software\Course"), values like registry values.
#pragma once

#include "platform/ini_file.h"

#include <string>
#include <system_error>

namespace qrv {

class SettingsStore {
public:
    explicit SettingsStore(std::string path);

    // The store of the user running the program.
    static SettingsStore& User();
    static std::string DefaultPath();

    const std::string& Path() const { return path_; }
    bool HasSection(const std::string& section) const;
    std::string ReadText(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
    // Writes the value and saves the file at once (creating its folder).
    std::error_code WriteText(const std::string& section, const std::string& key, const std::string& value);

private:
    // False (the error says why) when the file is there but cannot be read.
    bool Reload(std::error_code& error) const;
    std::string path_;
    mutable IniFile ini_;
};

}  // namespace qrv
