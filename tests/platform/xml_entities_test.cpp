/*
 * Checks UnsafeEntities, which takes the bytes of a page and returns an empty string for one that
 * may be parsed, or the reason for refusing it. The helpers build input: Page wraps declarations
 * and a body in a document, Laughs makes a page that grows enormously when expanded, and Wide
 * re-encodes a page in two or four bytes per character. One table holds pages that must pass, the
 * other pages that must fail together with a part of the reason expected.
 */
#include "platform/xml_entities.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// The billion laughs: nine levels of ten references each, under a kilobyte.
std::string Laughs() {
    // Each level multiplies by ten, so the single &lol9; in the body stands for 10^9 copies of
    // "lol", about three billion characters.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
        // The first level has no number to refer to: lol1 holds ten &lol;, lol2 holds ten &lol1;,
        // and so on.
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        laughs += "\">\n";
    }
    return laughs + "]>\n<lolz>&lol9;</lolz>\n";
}

// Writes each input byte as one code unit of width bytes, after a byte order mark if asked for.
std::string Wide(const std::string& ascii, int width, bool bigEndian, bool mark) {
    std::string out;
    auto put = [&](uint32_t code) {
        for (int i = 0; i < width; ++i) {
            // The shift picks which byte goes out next. For "<" (0x3C) in two bytes, little-endian
            // shifts by 0 then 8 and gives 3C 00; big-endian shifts by 8 then 0 and gives 00 3C.
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out += static_cast<char>((code >> shift) & 0xFF);
        }
    };
    if (mark) put(0xFEFF);
    // Without the cast, a byte above 0x7F could be a negative char and fill the upper bytes with
    // FF.
    for (char c : ascii) put(static_cast<unsigned char>(c));
    return out;
}

// A page whose subset is declarations and whose body is body.
std::string Page(const std::string& declarations, const std::string& body) {
    // Nothing is escaped, so a test can pass broken declarations. The header says utf-8 even when
    // the caller puts in other bytes or widens the result.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE page [\n" + declarations + "\n]>\n<page>" +
           body + "</page>\n";
}

TEST(XmlEntitiesTest, PagesAsCoursesWriteThemAreServed) {
    const std::string xhtml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\" [\n  <!ENTITY nbsp \"&#160;\">\n]>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>a&nbsp;b</body></html>";
    // Used at the bottom of head, line and p, which makes exactly the three levels allowed; the
    // chain a, b, c, d in the next test is one deeper.
    const std::string phrase(200, 'x');
    const std::string cases[] = {
        Page("<!ENTITY nbsp \"&#160;\"><!ENTITY mdash '&#x2014;'>", "Гласные:&nbsp;ship &mdash; sheep"),
        xhtml,
        // three levels: a phrase, a line of phrases, a heading of lines
        Page("<!ENTITY p \"" + phrase +
                 "\"> <!ENTITY line \"&p;&nbsp;&p;\"> <!ENTITY head \"<b>&line;</b>&line;\">",
             "&head;&head;&line;&p;"),
        // comments, instructions, element and attribute declarations
        Page("<!-- <!ENTITY in a comment --> <?pi [x]?> <!ELEMENT page ANY> "
             "<!ATTLIST page id ID #IMPLIED lang CDATA \"ru &amp; en\"> <!NOTATION gif SYSTEM \"image/gif\">",
             "text"),
        // the first declaration of a name counts; Cyrillic names (Windows-1251 bytes)
        Page("<!ENTITY a \"x\"><!ENTITY a \"&a;&a;\"><!ENTITY \xE4\xEE\xEC \"\xE4\xEE\xEC\">",
             "&a;&\xE4\xEE\xEC;"),
        // one large entity, referenced once
        Page("<!ENTITY big \"" + std::string(kMaxEntityExpansion - 100, 'y') + "\">", "&big;"),
        // what only looks like a subset
        "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?><page id=\"v\"/>",
        "<!DOCTYPE html>\n<html><body>[a] [b] & &amp; &#91;</body></html>",
        "<!DOCTYPE page SYSTEM \"page[1].dtd\"><page>[x]</page>",
        Wide(Page("<!ENTITY nbsp \"&#160;\">", "a&nbsp;b"), 2, false, true),
    };
    // One page is nearly as long as kMaxEntityExpansion, so a failure prints just its start.
    for (const std::string& page : cases) EXPECT_EQ(UnsafeEntities(page), "") << page.substr(0, 160);
}

// Two of the widened pages carry no byte order mark, so their width and byte order have to be told
// from the content.
TEST(XmlEntitiesTest, BombsAndWhatCannotBeReadAreRefused) {
    const std::string kilo(1000, 'z');
    std::string thousand, words;
    // With k at 1000 characters this expands to 1,000,000. Two uses of it are refused, and so is
    // one entity holding it twice, even though the body never refers to that entity. Both nest
    // just two levels, so size alone decides.
    for (int i = 0; i < 1000; ++i) thousand += "&k;";
    // 1100 elements that each gain a default of 1000 characters add 1,100,000 without a single
    // reference.
    for (int i = 0; i < 1100; ++i) words += "<w/>";
    const struct {
        std::string page;
        const char* why;
    } cases[] = {
        {Laughs(), "nest deeper than 3 levels"},
        {Wide(Laughs(), 2, false, true), "nest deeper"},
        {Wide(Laughs(), 2, true, true), "nest deeper"},
        {Wide(Laughs(), 2, false, false), "nest deeper"},
        {Wide(Laughs(), 4, false, true), "nest deeper"},
        {Wide(Laughs(), 4, true, false), "nest deeper"},
        {Page("<!ENTITY a \"x\"><!ENTITY b \"&a;\"><!ENTITY c \"&b;\"><!ENTITY d \"&c;\">", "&d;"),
         "nest deeper"},
        // shallow but wide: a megabyte entity, referenced twice; one too large itself
        {Page("<!ENTITY k \"" + kilo + "\"><!ENTITY m \"" + thousand + "\">", "&m;&m;"),
         "expand to more than"},
        {Page("<!ENTITY k \"" + kilo + "\"><!ENTITY m \"" + thousand + thousand + "\">", "x"),
         "expand to more than"},
        // a default every element without the attribute gets
        {Page("<!ATTLIST w t CDATA \"" + kilo + "\">", words), "attribute defaults would add more than"},
        {Page("<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">", "&a;"), "loop"},
        {Page("<!ENTITY a \"x&a;\">", "&a;"), "loop"},
        // a character reference in a value becomes a reference of the expansion
        {Page("<!ENTITY a \"&#38;a;\">", "&a;"), "loop"},
        {Page("<!ENTITY x SYSTEM \"file:///etc/passwd\">", "&x;"), "external entity (\"x\")"},
        {Page("<!ENTITY x PUBLIC \"-//X//EN\" \"http://example.org/x\">", "&x;"), "external entity"},
        {Page("<!ENTITY % p \"<!ENTITY x 'y'>\"> %p;", "&x;"), "declares a parameter entity"},
        {Page("%p;", "x"), "parameter entity"},
        {Page("<!ENTITY x \"%p;\">", "&x;"), "parameter entity"},
        {Page("<!ENTITY e \"x\"><!ATTLIST page t CDATA \"&e;\">", "x"),
         "attribute default refers to an entity"},
        {Page("<!ENTITY x \"a & b\">", "&x;"), "broken reference"},
        {Page("<!ENTITY x \"&#0;\">", "&x;"), "broken reference"},
        {Page("junk", "x"), "holds what is no declaration"},
        {Page("<!ENTITY x \"open>", "x"), "closing quote"},
        {Page("<!ENTITYx \"y\">", "x"), "cannot read"},
        {"<!DOCTYPE page [ <!ENTITY x \"y\">", "no end"},
        {"<page><!ENTITY x 'y'></page>", "outside a document type declaration"},
        {Page("<!ENTITY x 'y'>", "<!ENTITY z 'w'>"), "outside the document type declaration"},
        {Page("", "") + "<!DOCTYPE again [<!ENTITY x 'y'>]>", "second document type declaration"},
        {Page("<!ENTITY x 'y'>", "\x1B$B&x;\x1B(B"), "escape sequences"},
    };
    for (const auto& c : cases) {
        const std::string why = UnsafeEntities(c.page);
        // The table also fixes which reason is given when several fit: Laughs() is both too deep
        // and too large, and must be refused for its depth.
        EXPECT_NE(why.find(c.why), std::string::npos)
            << "expected '" << c.why << "', got '" << why << "' for " << c.page.substr(0, 160);
    }
}

}  // namespace
}  // namespace qrv
