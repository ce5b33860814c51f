/*
 * Turns a comma-separated list of script values into a normalised list, and writes arbitrary text
 * as a script string literal. One cursor, at_, moves forward through the text while List asks for
 * an item, then a comma, then the next item. Quoted texts are decoded to the characters they stand
 * for and encoded again by JsStringLiteral, so both halves meet there; names are copied as
 * written, and so are numbers, apart from old forms with a leading zero. The first refusal leaves
 * its reason in error_ and ends the reading; List alone adds the position and hands the message
 * out.
 */
#include "platform/js_string.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>

namespace qrv {

namespace {

// Reads one literal list; every Read* leaves at_ after what it read.
class LiteralReader {
public:
    // The view is kept, not copied, so the text must outlive the reader; results are strings of
    // their own.
    explicit LiteralReader(std::string_view text) : text_(text) {}

    // Joins the items with "," and no blanks: 'a' , 017, becomes "a",15 with the last comma
    // dropped. On a refusal why gets the place where reading stopped, counted in bytes from 1, not
    // the start of the item: 5px gives "at 2". On success why is left as it was.
    std::optional<std::string> List(std::string& why) {
        std::string out;
        SkipBlanks();
        // An empty or blank text is a list without values and succeeds with an empty string, which
        // callers must tell apart from nullopt.
        if (at_ == text_.size()) return out;
        for (;;) {
            std::optional<std::string> item = Item();
            if (!item) break;
            out += *item;
            SkipBlanks();
            if (at_ == text_.size()) return out;
            if (text_[at_] != ',') {
                error_ = "a \",\" or the end expected";
                break;
            }
            ++at_;
            SkipBlanks();
            // A comma after the last value, as the script allows.
            if (at_ == text_.size()) return out;
            // Added only once something follows the comma, so a trailing one never reaches the
            // result.
            out += ',';
        }
        why = "at " + std::to_string(at_ + 1) + ": " + error_;
        return std::nullopt;
    }

private:
    // Line breaks are not blanks here: one outside quotes is refused as an unexpected character.
    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }

    // Fail serves the methods that return bool, Refuse those that return an optional. A caller
    // that gets false from a helper returns nullopt without setting error_ again, so the more
    // precise reason survives.
    bool Fail(const char* what) {
        error_ = what;
        return false;
    }
    std::nullopt_t Refuse(const char* what) {
        error_ = what;
        return std::nullopt;
    }

    // The first character decides the kind of value. Number comes last because it also words the
    // refusal for a character that starts no value at all.
    std::optional<std::string> Item() {
        if (at_ == text_.size()) return Refuse("a value expected");
        const char c = text_[at_];
        if (c == '\'' || c == '"') {
            std::string value;
            if (!QuotedText(value)) return std::nullopt;
            return JsStringLiteral(value);
        }
        if (IdentifierStart(CodeAt(at_))) return Name();
        return Number();
    }

    // The code point that starts at at (0 past the end or where the text
    // is no UTF-8), and its length in bytes.
    uint32_t CodeAt(size_t at, size_t* length = nullptr) const {
        if (at >= text_.size()) return 0;
        const gunichar code =
            g_utf8_get_char_validated(text_.data() + at, static_cast<gssize>(text_.size() - at));
        // GLib answers -1 for invalid bytes and -2 for a sequence cut off by the end. length stays
        // unset for a 0, which is harmless to Name: 0 neither starts nor continues an identifier,
        // so the length is not used then.
        if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2) || code == 0) return 0;
        if (length) *length = static_cast<size_t>(g_utf8_next_char(text_.data() + at) - (text_.data() + at));
        return code;
    }

    static bool IdentifierStart(uint32_t c) {
        // For ASCII, | 0x20 folds capitals onto small letters, so one range test covers both; no
        // other ASCII character lands in a to z by it.
        if (c < 0x80) return c == '$' || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        return g_unichar_isalpha(c) || g_unichar_type(c) == G_UNICODE_LETTER_NUMBER;
    }
    static bool IdentifierPart(uint32_t c) {
        // 0x200C and 0x200D are the zero width non-joiner and joiner, which the script language
        // allows inside a name but not at its start.
        if (IdentifierStart(c) || (c >= '0' && c <= '9') || c == 0x200C || c == 0x200D) return true;
        return c >= 0x80 && (g_unichar_isdigit(c) || g_unichar_ismark(c) ||
                             g_unichar_type(c) == G_UNICODE_CONNECT_PUNCTUATION);
    }

    // Words that make the name something other than a value.
    static bool Reserved(std::string_view word) {
        // null, true, false, undefined and this are left out on purpose of the test: they are
        // values, and Name must let them through. The comparison is exact, so "New" is an ordinary
        // name.
        static const char* const kWords[] = {
            "await",     "break",      "case",      "catch",    "class", "const",      "continue",
            "debugger",  "default",    "delete",    "do",       "else",  "enum",       "export",
            "extends",   "finally",    "for",       "function", "if",    "implements", "import",
            "in",        "instanceof", "interface", "let",      "new",   "package",    "private",
            "protected", "public",     "return",    "static",   "super", "switch",     "throw",
            "try",       "typeof",     "var",       "void",     "while", "with",       "yield"};
        for (const char* w : kWords)
            if (word == w) return true;
        return false;
    }

    // A name of the page's script as it is: an identifier, or identifiers
    // joined by "." (a global, a property of one); null, true, false,
    // undefined and this among them.
    std::optional<std::string> Name() {
        const size_t start = at_;
        // One round for each part between dots. No blanks are skipped around a dot, so "a .b" ends
        // the name at "a" and List then refuses the dot.
        for (bool first = true;; first = false) {
            const size_t part = at_;
            size_t length = 0;
            if (!IdentifierStart(CodeAt(at_, &length))) return Refuse("a name expected after \".\"");
            for (at_ += length; IdentifierPart(CodeAt(at_, &length)); at_ += length) {
            }
            // Only the first part is tested, since the language allows reserved words as property
            // names: item.class passes, class.item does not.
            if (first && Reserved(text_.substr(part, at_ - part)))
                return Refuse("a reserved word of the script language");
            if (at_ == text_.size() || text_[at_] != '.') break;
            ++at_;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // Works on bytes, not code points: any byte from 0x80 up counts, so a number directly followed
    // by a non-ASCII character is refused without decoding it.
    bool NameCharacter(size_t at) const {
        if (at >= text_.size()) return false;
        const unsigned char c = static_cast<unsigned char>(text_[at]);
        return c == '_' || c == '$' || c >= 0x80 || (c >= '0' && c <= '9') ||
               ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    }

    bool Digit(size_t at) const { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; }

    // Digits of the radix with single "_" between them, as the script
    // reads them; false for none, or a separator at either end or doubled.
    bool DigitRun(int radix) {
        // g_ascii_xdigit_value gives -1 for what is no hexadecimal digit, and the comparison with
        // radix narrows the same test to octal, binary or decimal.
        auto digit = [&](size_t at) {
            if (at >= text_.size()) return false;
            const int value = g_ascii_xdigit_value(text_[at]);
            return value >= 0 && value < radix;
        };
        if (!digit(at_)) return false;
        while (digit(at_)) {
            ++at_;
            // A "_" is stepped over only when a digit follows. In 1_000 that joins the run; in
            // 1__0 or 1_ the cursor stays on the "_", which the return below turns into a failure.
            if (at_ < text_.size() && text_[at_] == '_' && digit(at_ + 1)) ++at_;
        }
        return at_ == text_.size() || text_[at_] != '_';
    }

    // Numbers as the script reads them: decimal with a fraction and an
    // exponent, "0x", "0o" and "0b" forms, digit separators, and the old
    // forms with a leading zero (octal "017", decimal "08"), which are
    // written anew in decimal so that no strict script refuses them.
    std::optional<std::string> Number() {
        const size_t start = at_;
        if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
        // Where the digits begin. The rewritten forms take their sign from the text between start
        // and here, so -017 becomes -15.
        const size_t sign = at_;
        std::string written;
        if (text_.compare(at_, 1, "0") == 0 && at_ + 1 < text_.size() &&
            std::string_view("xXoObB").find(text_[at_ + 1]) != std::string_view::npos) {
            // Setting bit 0x20 makes the letter small, so 0X1F and 0x1F take the same way. A digit
            // beyond the radix ends the run and is caught by the check at the end, as the 2 in
            // 0b12.
            const char kind = static_cast<char>(text_[at_ + 1] | 0x20);
            at_ += 2;
            if (!DigitRun(kind == 'x' ? 16 : kind == 'o' ? 8 : 2))
                return Refuse("a number without its digits");
        } else if (text_.compare(at_, 1, "0") == 0 && Digit(at_ + 1)) {
            size_t end = at_;
            while (Digit(end)) ++end;
            // The plain digits after a leading zero decide the reading: without an 8 or 9 they are
            // octal, otherwise decimal. Separators are not taken here, so 01_7 is refused by the
            // check at the end.
            const std::string_view digits = text_.substr(at_, end - at_);
            at_ = end;
            if (digits.find_first_of("89") == std::string_view::npos) {
                uint64_t value = 0;
                for (char c : digits) {
                    value = value * 8 + static_cast<uint64_t>(c - '0');
                    // Tested after each digit, so value is at most 2^53 before the next
                    // multiplication and cannot overflow 64 bits. Above 2^53 a script number no
                    // longer holds every integer, and the decimal form could name another value.
                    if (value > (uint64_t{1} << 53)) return Refuse("a number too large to be exact");
                }
                written = std::string(text_.substr(start, sign - start)) + std::to_string(value);
            } else {
                // Drops the leading zeros and lets Fraction append the rest: 0089.5 becomes 89.5.
                // An octal form takes no fraction, so 017.5 is refused at its dot below.
                written =
                    std::string(text_.substr(start, sign - start)) +
                    std::string(digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1)));
                if (!Fraction(written)) return std::nullopt;
            }
        } else {
            const bool integer = Digit(at_);
            if (integer && !DigitRun(10)) return Refuse("a number with a misplaced \"_\"");
            // A single 0 may not be followed by a separator: 0_1 passes DigitRun but is no number
            // of the script language.
            if (integer && text_[sign] == '0' && at_ > sign + 1)
                return Refuse("a number with a misplaced \"_\"");
            if (!integer && !(at_ < text_.size() && text_[at_] == '.' && Digit(at_ + 1))) {
                // Back to the sign, so that the reported place is the start of the value.
                at_ = start;
                return Refuse("a quoted text, a number or a name expected");
            }
            if (!Fraction(written)) return std::nullopt;
            // Fraction was called only to check and to move the cursor. An empty written means
            // that the source text is copied, so 1_000 and .5 go out as they came in.
            written.clear();
        }
        // Whatever number was read must end here: this refuses 5px, 5n, 1.2.3 and 5.toFixed.
        if (NameCharacter(at_) || (at_ < text_.size() && text_[at_] == '.'))
            return Refuse("a number with more after it");
        return written.empty() ? std::string(text_.substr(start, at_ - start)) : written;
    }

    // [. [digits]] [e [+-] digits], appended to written as read.
    bool Fraction(std::string& written) {
        // Both parts may be missing; then nothing is appended and the result is still true. A bare
        // dot, as in "5.", is accepted too.
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (Digit(at_) && !DigitRun(10)) return Fail("a number with a misplaced \"_\"");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
            if (!DigitRun(10)) return Fail("an exponent without digits");
        }
        written += text_.substr(start, at_ - start);
        return true;
    }

    // Reads exactly count digits, or gives -1 for a wrong character or the end of the text. The
    // wrong character has been passed by then. Callers ask for at most four digits, so the value
    // fits an int.
    int HexDigits(size_t count) {
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            if (at_ >= text_.size()) return -1;
            const char c = text_[at_++];
            int digit = c >= '0' && c <= '9'                     ? c - '0'
                        : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                 : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate; UnicodeEscape refuses the others
    // first. For 0xE9 the second branch writes the bytes C3 A9.
    static void AppendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // \uXXXX, a pair of them for a character beyond the first plane, or \u{X...}.
    bool UnicodeEscape(uint32_t& code) {
        if (at_ < text_.size() && text_[at_] == '{') {
            ++at_;
            code = 0;
            size_t digits = 0;
            while (at_ < text_.size() && text_[at_] != '}') {
                const int digit = HexDigits(1);
                // At most six digits, leading zeros included, so code stays within 24 bits until
                // the range check after the loop.
                if (digit < 0 || ++digits > 6) return Fail("a bad \\u{...} escape");
                code = code * 16 + static_cast<uint32_t>(digit);
            }
            if (at_ == text_.size() || digits == 0 || code > 0x10FFFF) return Fail("a bad \\u{...} escape");
            ++at_;
        } else {
            const int unit = HexDigits(4);
            if (unit < 0) return Fail("a bad \\u escape");
            code = static_cast<uint32_t>(unit);
            if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                at_ += 2;
                const int low = HexDigits(4);
                if (low < 0xDC00 || low > 0xDFFF) return Fail("half a character in a \\u escape");
                code = 0x10000 + ((code - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
            }
        }
        // Catches the halves left alone: a low one first, a high one without a second escape, or
        // either in braces. UTF-8 has no form for them.
        if (code >= 0xD800 && code <= 0xDFFF) return Fail("half a character in a \\u escape");
        return true;
    }

    // What the literal stands for, with the escapes of the script language.
    bool QuotedText(std::string& value) {
        // Item has seen the quote, so there is a character to take. Only the same quote closes the
        // text; the other kind is an ordinary character inside it.
        const char quote = text_[at_++];
        for (;;) {
            if (at_ == text_.size()) return Fail("a text without its closing quote");
            const char c = text_[at_++];
            if (c == quote) return true;
            if (c == '\n' || c == '\r') return Fail("a line break inside a text");
            if (c != '\\') {
                value += c;
                continue;
            }
            if (at_ == text_.size()) return Fail("a text without its closing quote");
            const char e = text_[at_++];
            switch (e) {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case 'b': value += '\b'; break;
                case 'f': value += '\f'; break;
                case 'v': value += '\v'; break;
                case '0':
                    if (Digit(at_)) return Fail("an octal escape");
                    value += '\0';
                    break;
                case 'x': {
                    const int code = HexDigits(2);
                    if (code < 0) return Fail("a bad \\x escape");
                    AppendUtf8(value, static_cast<uint32_t>(code));
                    break;
                }
                case 'u': {
                    uint32_t code = 0;
                    if (!UnicodeEscape(code)) return false;
                    AppendUtf8(value, code);
                    break;
                }
                case '\n':
                case '\r': return Fail("a line break inside a text");
                default:
                    if (e >= '1' && e <= '9') return Fail("an octal escape");
                    // For a character of several bytes this adds the first one, and the loop
                    // copies the rest as ordinary bytes.
                    value += e;  // \' \" \\ and the like stand for themselves
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

// The reader lives only for this call. Test the optional, not why, to learn whether the list was
// accepted.
std::optional<std::string> JsLiteralList(std::string_view text, std::string& why) {
    return LiteralReader(text).List(why);
}

// Gives the inside of a literal without its quotes. Both kinds of quote are escaped, so the result
// fits between either. Text that is already escaped gets its backslashes doubled, so encode once.
std::string JsStringContent(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because with a signed char the bytes of UTF-8 would be negative and pass for
        // control characters in the test below.
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\'': out += "\\'"; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            // Keeps "</script>" and "<!--" from appearing in the output, which an HTML parser
            // would act on inside an inline script.
            case '<': out += "\\u003C"; continue;
            default: break;
        }
        // U+2028 and U+2029 end a line inside older script engines.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Two here and one by the loop pass the three bytes of the character.
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            // Six characters and the closing NUL fit, as c is below 0x80 here.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string JsStringLiteral(std::string_view text) {
    return "\"" + JsStringContent(text) + "\"";
}

}  // namespace qrv
