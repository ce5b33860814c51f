// A command line read by GLib's option parser, for the program and the
// tools: --help laid out by GLib in the user's language, errors that name
// the option, the other arguments in their order. Values are taken as the
// bytes given, as file names are, whatever the locale's encoding.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace qrv {

class CommandOptions {
public:
    // parameters: what follows the options in the usage line ("DIR WORD").
    // Every command line has -h, --help and --version.
    explicit CommandOptions(std::string parameters);
    CommandOptions(const CommandOptions&) = delete;
    CommandOptions& operator=(const CommandOptions&) = delete;

    // Text between the usage line and the options, and after the options.
    void Summary(std::string text) { summary_ = std::move(text); }
    void Description(std::string text) { description_ = std::move(text); }
    // name is a string literal; shortName 0 for none.
    void Flag(const char* name, char shortName, std::string help, bool& value);
    // The last value given wins; value keeps what it held when none is given.
    void Value(const char* name, std::string argument, std::string help, std::string& value);
    // Every value given, in order (an option that may be repeated).
    void Values(const char* name, std::string argument, std::string help, std::vector<std::string>& values);

    // arguments without the program's name. False, with the parser's
    // message, when they do not read.
    bool Parse(const std::vector<std::string>& arguments, std::string& error);
    // What is not an option, in order (all after a "--").
    const std::vector<std::string>& Rest() const { return rest_; }
    // Whether the option (its name without "--") stood on the command line.
    bool Given(const std::string& name) const;
    bool HelpAsked() const { return help_; }
    bool VersionAsked() const { return version_; }
    std::string Help() const;

private:
    enum class Kind { Flag, Value, Values };
    struct Option {
        const char* name;
        char shortName;
        Kind kind;
        std::string argument, help;
        bool* flag;
        std::string* value;
        std::vector<std::string>* values;
    };
    template <typename Use>
    void WithContext(Use use) const;

    std::string parameters_, summary_, description_;
    std::deque<Option> options_;
    std::vector<std::string> rest_, given_;
    bool help_ = false, version_ = false;
};

// A tool's start: its name in GLib's messages and help, and the user's
// language for its own.
void StartTool(const char* name);

}  // namespace qrv
