#include "platform/xml_entities.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace qrv {

namespace {

constexpr size_t kNone = std::string_view::npos;

void AppendUtf8(std::string& out, uint32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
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

enum class WideForm { Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// The bytes read as UTF-16 or UTF-32, in UTF-8; what is no character reads
// as U+FFFD, a byte order mark as the character it is.
std::string Decoded(std::string_view bytes, WideForm form) {
    const bool wide32 = form == WideForm::Utf32Le || form == WideForm::Utf32Be;
    const bool little = form == WideForm::Utf16Le || form == WideForm::Utf32Le;
    const size_t width = wide32 ? 4 : 2;
    auto unit = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[at + (little ? width - 1 - i : i)]);
            value = value << 8 | byte;
        }
        return value;
    };
    std::string out;
    out.reserve(bytes.size() / width);
    for (size_t at = 0; at + width <= bytes.size(); at += width) {
        uint32_t code = unit(at);
        if (!wide32 && code >= 0xD800 && code <= 0xDBFF && at + 2 * width <= bytes.size()) {
            const uint32_t low = unit(at + width);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += width;
            }
        }
        AppendUtf8(out, code);
    }
    return out;
}

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool NameCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || g_ascii_isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
}

bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
    return text.size() - std::min(at, text.size()) >= word.size() &&
           g_ascii_strncasecmp(text.data() + at, word.data(), word.size()) == 0;
}

size_t FindNoCase(std::string_view text, std::string_view word, size_t from) {
    for (size_t at = text.find(word[0], from); at != kNone; at = text.find(word[0], at + 1))
        if (StartsNoCase(text, at, word)) return at;
    return kNone;
}

bool Predefined(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// One reading of the page: its internal subset parsed, then every entity's
// expansion measured, then what the references outside the subset expand
// to. Whatever it cannot read with certainty is a refusal.
class EntityScan {
public:
    explicit EntityScan(std::string_view text) : text_(text) {}

    std::string Problem() {
        if (!FindSubset()) return why_;
        if (subsetStart_ == kNone) {
            if (FindNoCase(text_, "<!ENTITY", 0) != kNone)
                return "an entity declaration stands outside a document type declaration";
            return {};
        }
        for (size_t at = FindNoCase(text_, "<!ENTITY", 0); at != kNone;
             at = FindNoCase(text_, "<!ENTITY", at + 1))
            if (at < subsetStart_ || at >= subsetEnd_)
                return "an entity declaration stands outside the document type declaration";
        for (auto& [name, entity] : entities_)
            if (!Resolve(entity, 1)) return why_;
        uint64_t total = 0;
        for (std::string_view part : {text_.substr(0, subsetStart_), text_.substr(subsetEnd_)}) {
            uint64_t size = 0;
            int nesting = 0;
            if (!Expansion(part, Counting::Added, size, nesting)) return why_;
            total += size;
        }
        if (total > kMaxEntityExpansion) return ExpansionTooLarge();
        if (!defaults_.empty() && DefaultsAdded() > kMaxEntityExpansion)
            return "its attribute defaults would add more than " + std::to_string(kMaxEntityExpansion) +
                   " bytes";
        return {};
    }

    bool HasSubset() const { return subsetStart_ != kNone; }

private:
    struct Entity {
        std::string replacement;
        enum class State { Open, Visiting, Done } state = State::Open;
        uint64_t size = 0;  // what a reference expands to
        int nesting = 0;    // 1: no entity inside
    };
    enum class Counting { Whole, Added };

    bool Fail(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return false;
    }
    bool FailHere(const std::string& what) {
        return Fail("its document type declaration holds " + what + " (at byte " + std::to_string(at_ + 1) +
                    ")");
    }
    std::string ExpansionTooLarge() const {
        return "its entities would expand to more than " + std::to_string(kMaxEntityExpansion) + " bytes";
    }

    void SkipBlanks() {
        while (at_ < text_.size() && Blank(text_[at_])) ++at_;
    }
    bool Starts(std::string_view word) const { return text_.substr(at_, word.size()) == word; }

    // Every "<!DOCTYPE": up to its first ">" or "[" outside literals; a "["
    // opens the one internal subset a page may have.
    bool FindSubset() {
        for (size_t at = FindNoCase(text_, "<!DOCTYPE", 0); at != kNone;
             at = FindNoCase(text_, "<!DOCTYPE", at + 1)) {
            if (subsetStart_ != kNone && at < subsetEnd_) continue;
            char quote = 0;
            size_t i = at + 9;
            for (; i < text_.size(); ++i) {
                const char c = text_[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[' || c == '>') {
                    break;
                }
            }
            if (i == text_.size() || text_[i] == '>') continue;
            if (subsetStart_ != kNone)
                return Fail("it holds a second document type declaration with declarations");
            subsetStart_ = at;
            at_ = i + 1;
            if (!Subset()) return false;
            subsetEnd_ = at_;
        }
        return true;
    }

    bool Subset() {
        for (;;) {
            SkipBlanks();
            if (at_ >= text_.size()) return FailHere("no end");
            if (text_[at_] == ']') {
                ++at_;
                SkipBlanks();
                if (at_ < text_.size() && text_[at_] == '>') {
                    ++at_;
                    return true;
                }
                return FailHere("no \">\" after its declarations");
            }
            if (Starts("<!--")) {
                if (!SkipTo("-->")) return FailHere("a comment without its end");
                continue;
            }
            if (Starts("<?")) {
                if (!SkipTo("?>")) return FailHere("a processing instruction without its end");
                continue;
            }
            if (StartsNoCase(text_, at_, "<!ENTITY")) {
                if (!EntityDeclaration()) return false;
                continue;
            }
            if (StartsNoCase(text_, at_, "<!ATTLIST")) {
                if (!AttributeList()) return false;
                continue;
            }
            if (StartsNoCase(text_, at_, "<!ELEMENT") || StartsNoCase(text_, at_, "<!NOTATION")) {
                if (!SkipDeclaration(nullptr)) return false;
                continue;
            }
            if (text_[at_] == '%') return Fail("it refers to a parameter entity");
            return FailHere("what is no declaration");
        }
    }

    bool SkipTo(std::string_view end) {
        const size_t found = text_.find(end, at_ + 2);
        if (found == kNone) return false;
        at_ = found + end.size();
        return true;
    }

    // Each element the list names gets its defaults where it lacks the
    // attributes: what they add is bounded as the entities are.
    bool AttributeList() {
        at_ += 9;
        if (at_ >= text_.size() || !Blank(text_[at_])) return FailHere("an attribute list it cannot read");
        SkipBlanks();
        const size_t start = at_;
        while (at_ < text_.size() && NameCharacter(text_[at_])) ++at_;
        if (at_ == start) return FailHere("an attribute list it cannot read");
        const std::string element(text_.substr(start, at_ - start));
        --at_;
        return SkipDeclaration(&defaults_[element]);
    }

    // An element, attribute list or notation declaration, to its ">";
    // defaults, for an attribute list, adds the size of its literals.
    bool SkipDeclaration(uint64_t* defaults) {
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '>') {
                ++at_;
                return true;
            }
            if (c == '%') return Fail("it refers to a parameter entity");
            if (c == '<') return FailHere("a declaration without its end");
            if (c != '"' && c != '\'') continue;
            std::string_view literal;
            if (!Literal(literal)) return false;
            --at_;
            if (!defaults) continue;
            if (TakesEntity(literal)) return Fail("an attribute default refers to an entity");
            *defaults += literal.size();
        }
        return FailHere("a declaration without its end");
    }

    // Every element without the attribute would get the default's
    // expansion: no entity of the page's own in it.
    static bool TakesEntity(std::string_view literal) {
        for (size_t at = literal.find('&'); at != kNone; at = literal.find('&', at + 1)) {
            if (at + 1 < literal.size() && literal[at + 1] == '#') continue;
            size_t end = at + 1;
            while (end < literal.size() && NameCharacter(literal[end])) ++end;
            if (!Predefined(literal.substr(at + 1, end - at - 1))) return true;
        }
        return false;
    }

    // A quoted literal at at_; at_ ends after its closing quote.
    bool Literal(std::string_view& value) {
        const char quote = text_[at_];
        const size_t end = text_.find(quote, at_ + 1);
        if (end == kNone) return FailHere("a literal without its closing quote");
        value = text_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        return true;
    }

    bool EntityDeclaration() {
        at_ += 8;
        if (at_ >= text_.size() || !Blank(text_[at_]))
            return FailHere("an entity declaration it cannot read");
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == '%') return Fail("it declares a parameter entity");
        const size_t start = at_;
        while (at_ < text_.size() && NameCharacter(text_[at_])) ++at_;
        const std::string name(text_.substr(start, at_ - start));
        if (name.empty() || at_ >= text_.size() || !Blank(text_[at_]))
            return FailHere("an entity declaration it cannot read");
        SkipBlanks();
        if (StartsNoCase(text_, at_, "SYSTEM") || StartsNoCase(text_, at_, "PUBLIC"))
            return Fail("it declares an external entity (\"" + name + "\")");
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
            return FailHere("an entity declaration it cannot read");
        std::string_view literal;
        if (!Literal(literal)) return false;
        std::string replacement;
        if (!Replacement(literal, replacement)) return false;
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != '>') return FailHere("an entity declaration it cannot read");
        ++at_;
        // The first declaration of a name is the one that counts.
        entities_.try_emplace(name, Entity{std::move(replacement)});
        return true;
    }

    // "&#...;" at at in text: its code point, and end after the ";".
    static bool CharacterReference(std::string_view text, size_t at, uint32_t& code, size_t& end) {
        size_t i = at + 2;
        const bool hex = i < text.size() && text[i] == 'x';
        if (hex) ++i;
        const size_t digits = i;
        code = 0;
        for (; i < text.size() && (hex ? g_ascii_isxdigit(text[i]) : g_ascii_isdigit(text[i])); ++i) {
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(g_ascii_xdigit_value(text[i]));
            if (code > 0x10FFFF) return false;
        }
        if (i == digits || i >= text.size() || text[i] != ';' || code == 0) return false;
        end = i + 1;
        return true;
    }

    // "&name;" at at in text: the name, and end after the ";".
    static bool EntityReference(std::string_view text, size_t at, std::string_view& name, size_t& end) {
        size_t i = at + 1;
        while (i < text.size() && NameCharacter(text[i])) ++i;
        if (i == at + 1 || i >= text.size() || text[i] != ';') return false;
        name = text.substr(at + 1, i - at - 1);
        end = i + 1;
        return true;
    }

    // What a reference to the entity is replaced by: its literal with the
    // character references read ("&#38;" becomes a "&" that then starts a
    // reference) and the entity references kept for their expansion.
    bool Replacement(std::string_view literal, std::string& out) {
        for (size_t at = 0; at < literal.size();) {
            const char c = literal[at];
            if (c == '%') return Fail("it refers to a parameter entity");
            if (c != '&') {
                out += c;
                ++at;
                continue;
            }
            size_t end = 0;
            if (at + 1 < literal.size() && literal[at + 1] == '#') {
                uint32_t code = 0;
                if (!CharacterReference(literal, at, code, end))
                    return Fail("an entity holds a broken reference");
                AppendUtf8(out, code);
            } else {
                std::string_view name;
                if (!EntityReference(literal, at, name, end))
                    return Fail("an entity holds a broken reference");
                out.append(literal.substr(at, end - at));
            }
            at = end;
        }
        return true;
    }

    bool Resolve(Entity& entity, int depth) {
        if (entity.state == Entity::State::Done) return true;
        if (entity.state == Entity::State::Visiting)
            return Fail("its entities refer to each other in a loop");
        if (depth > kMaxEntityNesting) return NestedTooDeep();
        entity.state = Entity::State::Visiting;
        uint64_t size = 0;
        int nesting = 0;
        if (!Expansion(entity.replacement, Counting::Whole, size, nesting, depth)) return false;
        entity.size = size;
        entity.nesting = nesting + 1;
        if (entity.nesting > kMaxEntityNesting) return NestedTooDeep();
        if (entity.size > kMaxEntityExpansion) return Fail(ExpansionTooLarge());
        entity.state = Entity::State::Done;
        return true;
    }

    // The defaults of every start tag, or what reads like one.
    uint64_t DefaultsAdded() const {
        uint64_t added = 0;
        for (size_t at = text_.find('<'); at != kNone && added <= kMaxEntityExpansion;
             at = text_.find('<', at + 1)) {
            size_t end = at + 1;
            while (end < text_.size() && NameCharacter(text_[end])) ++end;
            auto found = defaults_.find(text_.substr(at + 1, end - at - 1));
            if (found != defaults_.end()) added += found->second;
        }
        return added;
    }

    bool NestedTooDeep() {
        return Fail("its entities nest deeper than " + std::to_string(kMaxEntityNesting) + " levels");
    }

    // Whole: the size of an entity's replacement text with its references
    // expanded. Added: what the references of the page's own text add to
    // it (a stray "&" there is the parser's business). And how deep the
    // references nest.
    bool Expansion(std::string_view text, Counting mode, uint64_t& size, int& nesting, int depth = 0) {
        const bool whole = mode == Counting::Whole;
        size = 0;
        nesting = 0;
        size_t counted = 0;  // the text before it is in size
        for (size_t at = text.find('&'); at != kNone; at = text.find('&', at)) {
            size_t end = 0;
            std::string_view name;
            uint32_t code = 0;
            const bool character = at + 1 < text.size() && text[at + 1] == '#';
            if (character ? !CharacterReference(text, at, code, end)
                          : !EntityReference(text, at, name, end)) {
                if (whole) return Fail("an entity holds a broken reference");
                ++at;
                continue;
            }
            const size_t start = at;
            at = end;
            // A character, one of XML's own, or a name the browser knows
            // (&nbsp;): it counts as its own text.
            auto found = character ? entities_.end() : entities_.find(name);
            if (found == entities_.end()) continue;
            if (whole) size += start - counted;
            counted = end;
            if (!Resolve(found->second, depth + 1)) return false;
            size += found->second.size;
            nesting = std::max(nesting, found->second.nesting);
            if (size > kMaxEntityExpansion) return Fail(ExpansionTooLarge());
        }
        if (whole) size += text.size() - counted;
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
    size_t subsetStart_ = kNone, subsetEnd_ = kNone;
    std::map<std::string, Entity, std::less<>> entities_;
    std::map<std::string, uint64_t, std::less<>>
        defaults_;  // per element, the size of its attribute defaults
    std::string why_;
};

}  // namespace

std::string UnsafeEntities(std::string_view bytes) {
    EntityScan scan(bytes);
    std::string why = scan.Problem();
    if (!why.empty()) return why;
    // An escape switches some code pages (ISO-2022) to two bytes a
    // character, in which a browser reads what looks like markup here as text.
    if (scan.HasSubset() && bytes.find('\x1B') != kNone)
        return "it holds escape sequences of a code page that switches character sets";
    // Without NUL bytes no markup reads as UTF-16 or UTF-32.
    if (bytes.find('\0') == kNone) return {};
    for (WideForm form : {WideForm::Utf16Le, WideForm::Utf16Be, WideForm::Utf32Le, WideForm::Utf32Be}) {
        const std::string text = Decoded(bytes, form);
        why = EntityScan(text).Problem();
        if (!why.empty()) return why;
    }
    return {};
}

}  // namespace qrv
