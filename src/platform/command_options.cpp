/*
 * Keeps a list of options and turns it into GLib's option entries, for parsing and for the help
 * text. Flag, Value and Values come before Parse or Help, and the variables passed to them must
 * outlive Parse, as only their addresses are kept. WithContext builds a fresh context and storage
 * for each use, so both work from the same list. Parse copies the results out in the order the
 * options were added, and Help wraps the long lines that GLib leaves.
 */
#include "platform/command_options.h"

#include "platform/install_dirs.h"
#include "platform/translation.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace qrv {

// These two options point at the object's own members; a copied object would still write to the
// first one's, which is why copying is deleted.
CommandOptions::CommandOptions(std::string parameters) : parameters_(std::move(parameters)) {
    Flag("help", 'h', _("show this help"), help_);
    Flag("version", 0, _("show the program's version"), version_);
}

void CommandOptions::Flag(const char* name, char shortName, std::string help, bool& value) {
    // Of the three pointers at the end, only the one that fits the kind is set; Parse picks it by
    // kind.
    options_.push_back({name, shortName, Kind::Flag, {}, std::move(help), &value, nullptr, nullptr});
}

void CommandOptions::Value(const char* name, std::string argument, std::string help, std::string& value) {
    options_.push_back(
        {name, 0, Kind::Value, std::move(argument), std::move(help), nullptr, &value, nullptr});
}

void CommandOptions::Values(const char* name, std::string argument, std::string help,
                            std::vector<std::string>& values) {
    options_.push_back(
        {name, 0, Kind::Values, std::move(argument), std::move(help), nullptr, nullptr, &values});
}

// The parser's entries point at storage of GLib's kinds, filled by a parse
// and copied out after it.
struct Storage {
    // Deques, because the entries hold the addresses of elements: emplace_back leaves earlier
    // elements of a deque in place, while a vector could move them.
    std::deque<gboolean> flags;
    std::deque<gchar*> values;
    std::deque<gchar**> lists;
    gchar** rest = nullptr;
    // Options that were not given leave null here, which g_free and g_strfreev accept.
    ~Storage() {
        for (gchar* v : values) g_free(v);
        for (gchar** l : lists) g_strfreev(l);
        g_strfreev(rest);
    }
};

// Runs use once and then frees the context and the storage, so use must copy whatever it wants to
// keep. The entries borrow their texts from options_, which must not change meanwhile.
template <typename Use>
void CommandOptions::WithContext(Use use) const {
    Storage storage;
    std::vector<GOptionEntry> entries;
    for (const Option& o : options_) {
        GOptionEntry entry{o.name,
                           o.shortName,
                           0,
                           G_OPTION_ARG_NONE,
                           nullptr,
                           o.help.c_str(),
                           o.argument.empty() ? nullptr : o.argument.c_str()};
        // Each kind fills its own deque in the order of options_; Parse finds the results again by
        // counting in that same order.
        switch (o.kind) {
            case Kind::Flag: entry.arg_data = &storage.flags.emplace_back(FALSE); break;
            case Kind::Value:
                // GLib converts plain string arguments from the locale's encoding and fails on
                // those that do not convert; file names are passed on as bytes.
                entry.arg = G_OPTION_ARG_FILENAME;
                entry.arg_data = &storage.values.emplace_back(nullptr);
                break;
            case Kind::Values:
                entry.arg = G_OPTION_ARG_FILENAME_ARRAY;
                entry.arg_data = &storage.lists.emplace_back(nullptr);
                break;
        }
        entries.push_back(entry);
    }
    // Collects the arguments that are not options, which Parse hands out through Rest.
    entries.push_back(
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &storage.rest, nullptr, nullptr});
    // GLib is given no count and stops at this empty entry.
    entries.push_back({});
    std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
        g_option_context_new(parameters_.c_str()), g_option_context_free);
    // Help is asked for as any option is, so that a parse never ends the process.
    g_option_context_set_help_enabled(context.get(), FALSE);
    g_option_context_add_main_entries(context.get(), entries.data(), nullptr);
    if (!summary_.empty()) g_option_context_set_summary(context.get(), summary_.c_str());
    if (!description_.empty()) g_option_context_set_description(context.get(), description_.c_str());
    use(context.get(), storage);
}

bool CommandOptions::Parse(const std::vector<std::string>& arguments, std::string& error) {
    bool parsed = false;
    WithContext([&](GOptionContext* context, Storage& storage) {
        // Room for the program's name, the arguments and the closing null: two arguments need four
        // slots.
        gchar** strv = g_new0(gchar*, arguments.size() + 2);
        const char* name = g_get_prgname();
        strv[0] = g_strdup(name ? name : "");
        for (size_t i = 0; i < arguments.size(); ++i) strv[i + 1] = g_strdup(arguments[i].c_str());
        GError* failure = nullptr;
        // Takes the arguments it has dealt with out of strv and frees them, so g_strfreev
        // afterwards frees just what is left.
        parsed = g_option_context_parse_strv(context, &strv, &failure);
        g_strfreev(strv);
        // Nothing has been copied out yet, so after a failure the callers' variables, Rest and
        // Given stay as they were.
        if (!parsed) {
            error = failure ? failure->message : "bad arguments";
            g_clear_error(&failure);
            return;
        }
        size_t flag = 0, value = 0, list = 0;
        given_.clear();
        for (const Option& o : options_) {
            bool given = false;
            switch (o.kind) {
                case Kind::Flag:
                    // A flag is only ever switched on: a variable that was already true stays true
                    // without the option, while Given tells what stood on the command line.
                    given = storage.flags[flag++];
                    *o.flag = *o.flag || given;
                    break;
                case Kind::Value:
                    if (gchar* v = storage.values[value++]) {
                        *o.value = v;
                        given = true;
                    }
                    break;
                case Kind::Values:
                    // The index moves on once for the option even when it was not given and l is
                    // null; otherwise later lists would go to the wrong options.
                    for (gchar** l = storage.lists[list++]; l && *l; ++l) {
                        o.values->push_back(*l);
                        given = true;
                    }
                    break;
            }
            if (given) given_.push_back(o.name);
        }
        rest_.clear();
        for (gchar** r = storage.rest; r && *r; ++r) rest_.push_back(*r);
    });
    return parsed;
}

namespace {

// Counts characters, not bytes, so translated text wraps at the right place: five Cyrillic letters
// are ten bytes but count as five.
size_t Columns(const std::string& text) {
    return static_cast<size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

// GLib leaves an option's description on one line: long ones are wrapped
// at 79 columns, under the column where the descriptions start.
std::string WrapDescriptions(const std::string& help) {
    constexpr size_t kWidth = 79;
    std::string out;
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(start, end - start);
        start = end + 1;
        // Only lines that begin like an option are wrapped. In "  --name=X    text" the gap is the
        // first double space after the two leading ones, and column is where "text" starts.
        const size_t gap = line.rfind("  -", 0) == 0 ? line.find("  ", 2) : std::string::npos;
        const size_t column = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        if (column == std::string::npos || Columns(line) <= kWidth) {
            out += line + "\n";
            continue;
        }
        const size_t indent = Columns(line.substr(0, column));
        // The text keeps at least 30 columns, even if lines then pass the width: an indent of 25
        // leaves 54, an indent of 60 gets 30.
        const size_t room = kWidth > indent + 30 ? kWidth - indent : 30;
        std::string current = line.substr(0, column), words = line.substr(column);
        size_t used = 0;
        for (size_t at = 0; at < words.size();) {
            size_t next = words.find(' ', at);
            if (next == std::string::npos) next = words.size();
            const std::string word = words.substr(at, next - at);
            at = next + 1;
            // With room for 54 and 50 used, a word of 3 still fits with its space and one of 4
            // starts a new line. A word wider than the room stands whole on its own line, as there
            // is no break before the first word.
            if (used > 0 && used + 1 + Columns(word) > room) {
                out += current + "\n";
                current = std::string(indent, ' ');
                used = 0;
            }
            if (used > 0) {
                current += ' ';
                ++used;
            }
            current += word;
            used += Columns(word);
        }
        out += current + "\n";
    }
    // Every line above got a newline, so one is taken off again when help did not end in one.
    if (!help.empty() && help.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

}  // namespace

bool CommandOptions::Given(const std::string& name) const {
    return std::find(given_.begin(), given_.end(), name) != given_.end();
}

std::string CommandOptions::Help() const {
    std::string text;
    WithContext([&](GOptionContext* context, Storage&) {
        gchar* help = g_option_context_get_help(context, TRUE, nullptr);
        text = help;
        g_free(help);
    });
    return WrapDescriptions(text);
}

// Belongs before the first CommandOptions, whose constructor already fetches the texts of its two
// options. Parse passes the name set here to GLib as the first argument.
void StartTool(const char* name) {
    g_set_prgname(name);
    UseUserLanguage(LocaleFolder());
}

}  // namespace qrv
