// Arbitrary bytes as a statistics or settings INI file: parse, read every
// key, write it out and read it again; the settings store on the same file.
#include "fuzz_support.h"
#include "platform/ini_file.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::fuzz::SilenceBoxes();
    qrv::IniFile ini;
    ini.LoadFromText(qrv::fuzz::Text(data, size));
    // What was written reads back the same: every key and value (a section
    // without keys holds nothing to lose).
    auto contents = [](const qrv::IniFile& file) {
        std::vector<std::string> out;
        for (const std::string& section : file.Sections()) {
            for (const std::string& key : file.Keys(section))
                out.push_back(section + "\n" + key + "\n" + file.Read(section, key, ""));
        }
        std::sort(out.begin(), out.end());  // the order of sections may change
        return out;
    };
    qrv::IniFile again;
    again.LoadFromText(ini.ToText());
    if (contents(again) != contents(ini)) std::abort();

    qrv::SettingsStore store(qrv::fuzz::WriteInput("settings.ini", data, size));
    (void)store.ReadText("Software\\Quorvane", "WorkDir", "");
    (void)store.HasSection("Software\\Quorvane\\Display Inline Images");
    return 0;
}
