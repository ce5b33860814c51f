#include "platform/ini_scan.h"

#include "platform/ini_file.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace qrv {
namespace {

// What IniFile makes of a text: every section, its keys and their values.
using Content = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Content ContentOf(const IniFile& ini) {
    Content content;
    for (const std::string& section : ini.Sections()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string& key : ini.Keys(section))
            entries.emplace_back(key, ini.Read(section, key, "?"));
        content.emplace_back(section, entries);
    }
    // The order of sections means nothing to a reader (IniFile saves the
    // section "" first whatever its place).
    std::sort(content.begin(), content.end());
    return content;
}

Content ContentOf(const std::string& text) {
    IniFile ini;
    ini.LoadFromText(text);
    return ContentOf(ini);
}

std::optional<std::string> IniFileValue(const std::string& text, const std::string& section,
                                        const std::string& key) {
    IniFile ini;
    ini.LoadFromText(text);
    if (!ini.HasKey(section, key)) return std::nullopt;
    return ini.Read(section, key, "");
}

std::vector<std::pair<std::string, std::string>> IniFileEntries(const std::string& text,
                                                                const std::string& section) {
    IniFile ini;
    ini.LoadFromText(text);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& key : ini.Keys(section)) entries.emplace_back(key, ini.Read(section, key, ""));
    return entries;
}

// The statistics as the program writes them, and what a reader gets back.
TEST(IniScanTest, TheStatisticsFileReadsAsIniFileReadsIt) {
    const std::string text =
        "[Grammatics]\nTEXT/УРОК 1/УПРАЖНЕНИЕ.HTM1 = name=b1,right=Y,e1=Y1,;\n\n\n"
        "[AudiEx1]\nTEXT/УРОК 2/ВЫБОР.HTM = 1|q1#Y#кот#кот\n\n\n[Phon]\nText/pairs = ##Count~8_ship~7_\n";
    EXPECT_EQ(IniValue(text, "Grammatics", "text/УРОК 1/УПРАЖНЕНИЕ.htm1"), "name=b1,right=Y,e1=Y1,;");
    EXPECT_EQ(IniValue(text, "phon", "Text/pairs"), "##Count~8_ship~7_");
    EXPECT_EQ(IniValue(text, "Phon", "Text/other"), std::nullopt);
    EXPECT_EQ(IniValue(text, "Missing", "Text/pairs"), std::nullopt);
    EXPECT_EQ(
        IniSectionEntries(text, "AudiEx1"),
        (std::vector<std::pair<std::string, std::string>>{{"TEXT/УРОК 2/ВЫБОР.HTM", "1|q1#Y#кот#кот"}}));
    // A changed value keeps every other byte; a new key joins its section;
    // a new section comes last, after a blank line.
    const std::string changed = ApplyIniEdits(text, IniWriteEdits(text, "Phon", "TEXT/PAIRS", "##Count~8_"));
    EXPECT_EQ(changed, text.substr(0, text.find("Text/pairs")) + "Text/pairs = ##Count~8_\n");
    EXPECT_EQ(ApplyIniEdits(text, IniWriteEdits(text, "AudiEx1", "K", "0|")),
              "[Grammatics]\nTEXT/УРОК 1/УПРАЖНЕНИЕ.HTM1 = name=b1,right=Y,e1=Y1,;\n\n\n"
              "[AudiEx1]\nTEXT/УРОК 2/ВЫБОР.HTM = 1|q1#Y#кот#кот\nK = 0|\n\n\n[Phon]\nText/pairs = "
              "##Count~8_ship~7_\n");
    EXPECT_EQ(ApplyIniEdits("[A]\r\nk=v", IniWriteEdits("[A]\r\nk=v", "B", "k", "w")),
              "[A]\r\nk=v\r\n\r\n[B]\r\nk = w\r\n");
    EXPECT_EQ(ApplyIniEdits("", IniWriteEdits("", "B", "k", " w ")), "[B]\nk = \" w \"\n");
}

// The lines that make IniFile's reading what it is, one case each.
TEST(IniScanTest, TheLineRules) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"[A]\n  k  =  v  \n", "A", "k", "v"},                   // blanks around
        {"[ A ]x\nk=v\n", "a", "k", "v"},                        // the header's rest ignored
        {"[A\nk=v\n", "A", "k", "v"},                            // a header without "]"
        {"\xEF\xBB\xBF[A]\n \xEF\xBB\xBFk=v\n", "A", "k", "v"},  // byte order marks
        {"[A]\n;k=v\n#k=w\n  ;k=x\n", "A", "k", std::nullopt},   // comments
        {"[A]\n=v\nk\n", "A", "k", std::nullopt},                // no key, no "="
        {"[A]\nk==v\n", "A", "k", "=v"},                         // the first "=" splits
        {"[A]\nk=v\n[B]\nk=w\n[a]\nk=x\n", "A", "k", "x"},       // a section comes back
        {"[A]\nK=v\nk=w\n", "A", "k", "w"},                      // a key repeats: the last
        {"k=v\n[A]\n", "", "k", "v"},                            // before every header
        {"[A]\rk=v\r\n[B]\n", "A", "k", "v"},                    // every line ending
        {"[A]\n\"k=1\"=v\n", "A", "k=1", std::nullopt},          // keys in their line form
        {"[A]\n\"k\\x3D1\"=\" v\"\n", "A", "k=1", " v"},         // ... and values
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(IniValue(text, c.section, c.key), c.value) << c.text;
        EXPECT_EQ(IniValue(text, c.section, c.key), IniFileValue(text, c.section, c.key)) << c.text;
    }
    const std::string withNul("[A]\nk=v\n\0k=w\n[B]\nk=u\n", 22);
    EXPECT_EQ(IniValue(withNul, "A", "k"), "v");
    EXPECT_EQ(IniValue(withNul, "B", "k"), std::nullopt);
    EXPECT_EQ(IniFileValue(withNul, "B", "k"), std::nullopt);
    // A write drops what lies past the NUL, as a save of IniFile does.
    EXPECT_EQ(ApplyIniEdits(withNul, IniWriteEdits(withNul, "A", "k", "x")), "[A]\nk = x\n");
    // Every line of a repeated key gets the new value.
    EXPECT_EQ(
        ApplyIniEdits("[A]\nk=1\n[B]\n[a]\nK=2\n", IniWriteEdits("[A]\nk=1\n[B]\n[a]\nK=2\n", "A", "k", "3")),
        "[A]\nk = 3\n[B]\n[a]\nK = 3\n");
}

// Random texts from the pieces real and damaged files are made of: the scan
// reads what IniFile reads, and a write leaves what IniFile's own write
// leaves.
TEST(IniScanTest, RandomTextsReadAndWriteAsIniFile) {
    const std::vector<std::string> pieces = {
        "[A]",
        "[a]",
        "[ A ] x",
        "[B",
        "[]",
        "  [B]",
        "\xEF\xBB\xBF[A]",
        "k=v",
        "K = w ",
        " k2= x",
        "k=",
        "=x",
        "k==y",
        "\"k\"=q",
        "\"a\\x3Db\"=\"\\tz\"",
        "k;c=v",
        ";k=c",
        "#k=d",
        "  ;k=e",
        "no equals",
        "",
        "   ",
        "k\t=\tt",
        "[C]",
        "kk=1",
        "\xEF\xBB\xBF k=b",
    };
    const std::vector<std::string> endings = {"\n", "\r\n", "\r", "\n\n"};
    const std::vector<std::string> sections = {"A", "a", "B", "C", "", "D"};
    const std::vector<std::string> keys = {"k", "K", "k2", "k;c", "a=b", "new", "kk", " k"};
    const std::vector<std::string> values = {"1", " spaced ", "a=b", "", "\"q\"", "line\nbreak", "#", ";x"};
    std::mt19937 random(42);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pick(pieces) + pick(endings);
        if (random() % 20 == 0) text += std::string(1, '\0') + "k=after";
        if (random() % 4 == 0 && !text.empty()) text.pop_back();  // no ending on the last line
        for (const std::string& section : sections) {
            EXPECT_EQ(IniSectionEntries(text, section), IniFileEntries(text, section)) << text;
            for (const std::string& key : keys)
                ASSERT_EQ(IniValue(text, section, key), IniFileValue(text, section, key))
                    << "[" << section << "] " << key << " in\n"
                    << text;
        }
        const std::string section = pick(sections), key = pick(keys), value = pick(values);
        IniFile ini;
        ini.LoadFromText(text);
        ini.Write(section, key, value);
        const std::string written = ApplyIniEdits(text, IniWriteEdits(text, section, key, value));
        ASSERT_EQ(ContentOf(written), ContentOf(ini))
            << "[" << section << "] " << key << " = " << value << " into\n"
            << text << "\ngave\n"
            << written;
        // And once more into what the first write gave.
        ini.Write("A", "k", "again");
        ASSERT_EQ(ContentOf(ApplyIniEdits(written, IniWriteEdits(written, "A", "k", "again"))),
                  ContentOf(ini));
    }
}

// A file is read in chunks: what it gives is what the same text in memory
// gives, where a line, a "\r\n" or a NUL meets the end of a chunk, and for a
// line longer than a chunk; a write copies it with the same edits.
TEST(IniScanTest, AFileReadsInChunksAsTheTextInMemory) {
    constexpr size_t kChunk = 256 * 1024;
    struct Case {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases;
    auto padded = [](size_t at, const std::string& tail) {
        // "[A]\n", filler lines, then tail starting at byte at.
        std::string text = "[A]\n";
        while (text.size() + 40 < at) text += "filler" + std::to_string(text.size()) + "=x\n";
        text += std::string(at - text.size() - 1, 'p') + "\n";
        return text + tail;
    };
    cases.push_back({"a \\r\\n split by the chunk's end", padded(kChunk - 1, "\r\nk=v\r\n[B]\r\nk=w\r\n")});
    cases.push_back({"a lone \\r last in the chunk", padded(kChunk - 1, "\rk=v\r[B]\rk=w")});
    cases.push_back({"an entry across the chunk's end", padded(kChunk - 3, "k=value across\n[B]\nk=w\n")});
    cases.push_back(
        {"a NUL in the second chunk", padded(kChunk + 10, "k=v\n") + std::string(1, '\0') + "[B]\nk=w\n"});
    cases.push_back(
        {"a line longer than a chunk", "[A]\nk=" + std::string(3 * kChunk, 'v') + "\n[B]\nk=w\n"});
    cases.push_back({"no line ending at the end", padded(2 * kChunk, "k=v")});
    test::TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.Write("stat.ini", c.text);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        for (const char* section : {"A", "B"}) {
            std::error_code error;
            EXPECT_EQ(IniValue(IniText::File(fd), section, "k", &error), IniValue(c.text, section, "k"))
                << c.name;
            EXPECT_FALSE(error) << c.name;
            EXPECT_EQ(IniSectionEntries(IniText::File(fd), section), IniSectionEntries(c.text, section))
                << c.name;
        }
        for (const char* section : {"A", "B", "C"}) {
            const std::vector<IniEdit> edits = IniWriteEdits(IniText::File(fd), section, "k", "new");
            ASSERT_EQ(edits.size(), IniWriteEdits(c.text, section, "k", "new").size()) << c.name;
            const std::string copy = folder.File("copy.ini");
            const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_FALSE(CopyIniEdited(fd, edits, out)) << c.name;
            ::close(out);
            EXPECT_TRUE(test::ReadFile(copy) ==
                        ApplyIniEdits(c.text, IniWriteEdits(c.text, section, "k", "new")))
                << c.name << " [" << section << "]";
        }
        ::close(fd);
    }
}

}  // namespace
}  // namespace qrv
