/*
 * Prints the settings in effect as plain text lines: first the option table, then the phoneme
 * font, then the folders the store resolves. Each table row names the member that holds its value,
 * and ValueText reads that member through the pointer its row type selects before the key and the
 * value's source are written around it.
 */
#include "shell/print_options.h"

#include "shell/phon_var.h"

namespace qrv {

namespace {

std::string ValueText(const TPhonVar& store, const OptionKey& row) {
    // The type alone decides which member pointer is read, so a row's type and its pointer must
    // agree. Minutes divides whole seconds, so 300 prints as "5 min".
    switch (row.type) {
        case OptionType::Text:
        case OptionType::ColorText: return store.options.*row.text;
        case OptionType::Boolean: return store.options.*row.boolean ? "true" : "false";
        case OptionType::Integer: return std::to_string(store.options.*row.integer);
        // Kept in seconds, printed as the file gives it.
        case OptionType::Minutes: return std::to_string(store.options.*row.integer / 60) + " min";
        case OptionType::Color: return ColorToText(store.options.*row.integer);
    }
    return {};
}

}  // namespace

void PrintOptions(const TPhonVar& store, std::ostream& out) {
    const auto& keys = OptionKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // The same index serves the key table and SourceOf, so both must keep one order.
        out << keys[i].key << " = " << ValueText(store, keys[i]) << " ("
            << (store.SourceOf(i) == OptionSource::File ? "file" : "default") << ")\n";
    }
    const TFontSpec& font = store.phonemesFont;
    out << "font Phonemes = " << font.name << ", " << font.size << " pt, charset " << font.charSet
        << ", colour " << ColorToText(font.color) << (font.bold ? ", bold" : "") << "\n";
    out << "work folder = " << store.workDir << "\n";
    out << "options file = " << store.OptionsFile() << "\n";
    // An empty name asks for the folder alone.
    out << "program folder = " << store.ProgramPath("") << "\n";
    out << "temporary folder = " << store.UserPath("", true) << "\n";
    out << "root folder = " << store.RootPath("") << "\n";
    out << "navigate folder = " << store.NavigatePath("") << "\n";
    out << "text folder = " << store.TextPath("") << "\n";
    out << "top folder = " << store.TopPath("") << "\n";
    out << "blank folder = " << store.BlankPath("") << "\n";
    out << "mark folder = " << store.MarkPath("") << "\n";
    out << "wave folder = " << store.WavePath("") << "\n";
    out << "font folder = " << store.FontPath("") << "\n";
}

}  // namespace qrv
