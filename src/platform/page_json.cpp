/*
 * Reads a JSON array of strings in one forward pass, without building a general JSON tree.
 * JsonTextList takes the brackets and commas and lets the reader decode each string between them,
 * all moving one shared cursor. Any failure gives up the whole parse, so a caller never gets a
 * partly filled list.
 */
#include "platform/page_json.h"

namespace qrv {

namespace {

// Holds a view and no copy, so the text must outlive the reader. The cursor does not move back
// after a failed string.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // On a mismatch only blanks have been passed, so the caller can try another character at the
    // same place.
    bool Take(char c) {
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool AtEnd() {
        SkipBlanks();
        return at_ == text_.size();
    }

    // A string literal: "...", with JSON's escapes.
    std::optional<std::string> Text() {
        if (!Take('"')) return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            // JSON allows no raw control characters in a string. The cast matters where char is
            // signed: UTF-8 bytes from 0x80 up would be negative and be refused too.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char escape = text_[at_++];
            switch (escape) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::optional<unsigned> code = Hex4();
                    if (!code) return std::nullopt;
                    // A surrogate pair is one character; a lone half stands for U+FFFD.
                    if (*code >= 0xD800 && *code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                        at_ += 2;
                        std::optional<unsigned> low = Hex4();
                        if (!low) return std::nullopt;
                        if (*low >= 0xDC00 && *low < 0xE000) {
                            // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000
                            // + (0x3D << 10) + 0x200 = 0x1F600.
                            AppendUtf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
                            break;
                        }
                        AppendUtf8(out, 0xFFFD);
                        code = low;
                    }
                    AppendUtf8(out, *code >= 0xD800 && *code < 0xE000 ? 0xFFFD : *code);
                    break;
                }
                default: return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

private:
    std::optional<unsigned> Hex4() {
        // Checked once up front, so the loop can index without testing for the end.
        if (at_ + 4 > text_.size()) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    // The first byte tells the length and each later byte carries six bits: 0xE9 becomes C3 A9.
    // The caller has already replaced lone surrogates, so none is encoded here.
    static void AppendUtf8(std::string& out, unsigned code) {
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

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> JsonTextList(std::string_view json) {
    Reader reader(json);
    if (!reader.Take('[')) return std::nullopt;
    std::vector<std::string> texts;
    // The empty array is settled here because the loop demands a string on each round, also after
    // a comma; a trailing comma therefore fails.
    if (!reader.Take(']')) {
        do {
            reader.SkipBlanks();
            std::optional<std::string> text = reader.Text();
            if (!text) return std::nullopt;
            texts.push_back(std::move(*text));
        } while (reader.Take(','));
        if (!reader.Take(']')) return std::nullopt;
    }
    // Blanks after the array are accepted, anything else is not.
    if (!reader.AtEnd()) return std::nullopt;
    return texts;
}

}  // namespace qrv
