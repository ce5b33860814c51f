/*
 * Writes a word's kept chart attempts as tab-separated text under a fixed header line and reads
 * them back. Formatting puts an attempt line before its vowel and course lines, and parsing leans
 * on that order: a vowel or course line belongs to the last attempt line above it. Numbers and
 * labels go through paired helpers, so that what one writes the other reads. A bad line inside an
 * attempt costs that attempt and not the rest; a wrong header gives up the whole text.
 */
#include "workbench/kept_chart.h"

#include <charconv>
#include <cmath>

namespace qrv {

namespace {

constexpr std::string_view kHeader = "Quorvane vowel chart 1";
// More than a chart holds, and than a library gives: a bound for a damaged file.
constexpr size_t kMostAttempts = 20, kMostVowels = 64, kMostPoints = 256;

std::string Number(double value) {
    char text[32];
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // whatever the locale: 0.1 stays "0.1".
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

template <class T>
bool Read(std::string_view text, T& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be used up: "12x" stops at the x and is refused. "inf" and "nan" do
    // parse, which is why floating types get one more check.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    return true;
}

// A label holds no tab or line break; "%" is escaped too, so any text comes back.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static const char* kHex = "0123456789ABCDEF";
            out += '%';
            // Two hex digits, high half first: a tab (9) becomes "%09", a percent sign (0x25)
            // "%25".
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
            out += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// On false, out may hold the start of the label, so the caller must drop it.
bool Unescaped(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must be there: in "a%4" the sign is at 1, and 1 + 2 reaches the size 3.
        if (i + 2 >= text.size()) return false;
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        // An empty line or a trailing tab still gives an empty field, so there is at least one and
        // f[0] can be read.
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string KeptChartPath(const std::string& historyPath) {
    // "word.qah" gives "word.qvc"; a bare ".qah" is not longer than the ending, is kept, and gives
    // ".qah.qvc".
    const std::string stem =
        historyPath.size() > 4 && historyPath.compare(historyPath.size() - 4, 4, ".qah") == 0
            ? historyPath.substr(0, historyPath.size() - 4)
            : historyPath;
    return stem + ".qvc";
}

// attempt TIME MISMATCH, then its vowels (vowel MEASURED MODEL-F1 MODEL-F2
// LEARNER-F1 LEARNER-F2 LENGTH-RATIO) and the model speaker's vowels
// (course LABEL F1 F2), each a line of tab-separated fields.
std::string FormatKeptChart(const std::vector<KeptChartAttempt>& attempts) {
    std::string out(kHeader);
    out += '\n';
    for (const KeptChartAttempt& a : attempts) {
        out += "attempt\t" + std::to_string(a.timeMs) + "\t" + Number(a.mismatch) + "\n";
        for (const VowelMeasure& v : a.vowels)
            out += std::string("vowel\t") + (v.measured ? "1" : "0") + "\t" + Number(v.modelZ[0]) + "\t" +
                   Number(v.modelZ[1]) + "\t" + Number(v.learnerZ[0]) + "\t" + Number(v.learnerZ[1]) + "\t" +
                   Number(v.lengthRatio) + "\n";
        for (const CoursePoint& p : a.course)
            out += "course\t" + Escaped(p.label) + "\t" + Number(p.z[0]) + "\t" + Number(p.z[1]) + "\n";
    }
    return out;
}

std::vector<KeptChartAttempt> ParseKeptChart(std::string_view text, std::vector<std::string>& bad) {
    std::vector<KeptChartAttempt> attempts;
    bool damaged = false;  // the attempt read last lost a line: it is left out
    size_t number = 0;
    // Runs when the next attempt starts and once after the last line, for only then have all lines
    // of an attempt been seen.
    auto close = [&] {
        if (damaged && !attempts.empty()) attempts.pop_back();
        damaged = false;
    };
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](const char* reason) {
            bad.push_back("line " + std::to_string(number) + ": " + reason);
            damaged = true;
        };
        if (number == 1) {
            if (line != kHeader) {
                bad.push_back("line 1: not a vowel chart header");
                return {};
            }
            continue;
        }
        if (line.empty()) continue;
        const std::vector<std::string_view> f = Fields(line);
        if (f[0] == "attempt") {
            close();
            KeptChartAttempt attempt;
            if (f.size() != 3 || !Read(f[1], attempt.timeMs) || attempt.timeMs < 0 ||
                !Read(f[2], attempt.mismatch)) {
                // An empty attempt stands in for the bad one, so that the lines under it do not
                // join the attempt before; close() drops it.
                attempts.emplace_back();
                fail("bad attempt");
                continue;
            }
            attempts.push_back(std::move(attempt));
            continue;
        }
        if (attempts.empty()) {
            bad.push_back("line " + std::to_string(number) + ": no attempt before it");
            continue;
        }
        KeptChartAttempt& a = attempts.back();
        if (f[0] == "vowel") {
            VowelMeasure v;
            int measured = 0;
            // The count is tested first, since the later tests index up to f[6]. A 65th vowel
            // fails here too and takes its attempt along.
            if (f.size() != 7 || !Read(f[1], measured) || (measured != 0 && measured != 1) ||
                !Read(f[2], v.modelZ[0]) || !Read(f[3], v.modelZ[1]) || !Read(f[4], v.learnerZ[0]) ||
                !Read(f[5], v.learnerZ[1]) || !Read(f[6], v.lengthRatio) || a.vowels.size() >= kMostVowels) {
                fail("bad vowel");
                continue;
            }
            v.measured = measured == 1;
            a.vowels.push_back(v);
        } else if (f[0] == "course") {
            CoursePoint p;
            if (f.size() != 4 || !Unescaped(f[1], p.label) || !Read(f[2], p.z[0]) || !Read(f[3], p.z[1]) ||
                a.course.size() >= kMostPoints) {
                fail("bad course vowel");
                continue;
            }
            a.course.push_back(std::move(p));
        } else {
            fail("unknown entry");
        }
    }
    close();
    // The last ones in the text are kept: of 23 attempts the first 3 go, without an entry in bad.
    if (attempts.size() > kMostAttempts) attempts.erase(attempts.begin(), attempts.end() - kMostAttempts);
    return attempts;
}

}  // namespace qrv
