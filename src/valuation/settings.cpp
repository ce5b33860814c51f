/*
 * Fills a Settings from an XML file of named numbers, starting from the built-in values and
 * forcing what it reads into a range. Load sets the fields one after another, and some limits are
 * computed from a field set just before, so the order of the assignments matters. When the file
 * cannot be used, the built-in values stand as they are.
 */
#include "valuation/settings.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qrv::valuation {

Settings DefaultSettings() {
    return Settings{};
}

// Whatever settings held before is lost, even when the file cannot be read.
void Load(const char* fileName, Settings& settings) {
    settings = DefaultSettings();
    pugi::xml_document document;
    // Without a file name the default parse result is used; it counts as a failure, so this case
    // takes the same way out as a broken file.
    pugi::xml_parse_result parsed = fileName ? document.load_file(fileName) : pugi::xml_parse_result();
    pugi::xml_node root = document.child("filters");
    if (!parsed || !root) {
        std::fprintf(stderr, "valuation: %s: %s; using the built-in settings\n",
                     fileName ? fileName : "(no file)",
                     parsed ? "no <filters> element" : parsed.description());
        return;
    }
    // A value that is no finite number keeps the built-in one; whole numbers
    // are bounded before they become integers.
    auto number = [&](const char* name, double fallback) {
        // Each setting is a child element of <filters> with a value attribute. pugixml answers for
        // a missing element or attribute with an empty handle, and as_double then returns the
        // fallback.
        const double value = root.child(name).attribute("value").as_double(fallback);
        return std::isfinite(value) ? value : fallback;
    };
    auto whole = [&](const char* name, int fallback, int low, int high) {
        // The limits come before the cast because converting a double that does not fit an int is
        // undefined. The cast drops the fraction: 6.9 becomes 6.
        return static_cast<int>(std::clamp(number(name, fallback), double(low), double(high)));
    };
    settings.bands = whole("bands", settings.bands, 1, 20);
    settings.bandLowHz = number("bandLowHz", settings.bandLowHz);
    // Keeps the band at least 100 Hz wide: a low edge of 200 with a high edge of 250 gives 300.
    // Uses the low edge set on the line before.
    settings.bandHighHz = std::max(settings.bandLowHz + 100, number("bandHighHz", settings.bandHighHz));
    // The floor keeps sigma clear of zero.
    settings.sigma = std::max(0.05, number("sigma", settings.sigma));
    settings.durationWeight = std::max(0.0, number("durationWeight", settings.durationWeight));
    settings.voicing = std::clamp(number("voicing", settings.voicing), 0.1, 0.95);
    settings.lpcOrder = whole("lpcOrder", settings.lpcOrder, 6, 20);
    settings.envelopeLowHz = std::clamp(number("envelopeLowHz", settings.envelopeLowHz), 150.0, 1000.0);
    // The low edge is at most 1,000 here, so the lower limit is at most 1,500 and stays under
    // 4,800; std::clamp is undefined when its limits cross.
    settings.envelopeHighHz =
        std::clamp(number("envelopeHighHz", settings.envelopeHighHz), settings.envelopeLowHz + 500, 4800.0);
    settings.tiltRemoval = std::clamp(number("tiltRemoval", settings.tiltRemoval), 0.0, 1.0);
    settings.dynamicRangeDb = std::clamp(number("dynamicRangeDb", settings.dynamicRangeDb), 6.0, 80.0);
    settings.warpMaxRatio = std::clamp(number("warpMaxRatio", settings.warpMaxRatio), 1.0, 2.0);
    settings.warpPenalty = std::max(0.0, number("warpPenalty", settings.warpPenalty));
    settings.speechRangeDb = std::clamp(number("speechRangeDb", settings.speechRangeDb), 15.0, 60.0);
    settings.speechTailMs = std::clamp(number("speechTailMs", settings.speechTailMs), 0.0, 1000.0);
    // The low factor ends at 1.0 and the high one starts there, so the range between them contains
    // 1.0 whatever the file says.
    settings.ceilingLow = std::clamp(number("ceilingLow", settings.ceilingLow), 0.5, 1.0);
    settings.ceilingHigh = std::clamp(number("ceilingHigh", settings.ceilingHigh), 1.0, 1.6);
    settings.ceilingSteps = whole("ceilingSteps", settings.ceilingSteps, 1, 15);
    settings.regionWiden = std::clamp(number("regionWiden", settings.regionWiden), 0.0, 5.0);
    settings.mismatchWeight = std::clamp(number("mismatchWeight", settings.mismatchWeight), 0.0, 10.0);
    settings.priorMismatch = std::clamp(number("priorMismatch", settings.priorMismatch), 0.0, 5.0);
    settings.markHigh = std::clamp(number("markHigh", settings.markHigh), 0.0, 20.0);
    // Must follow markHigh. The gap of 0.05 keeps the two from meeting or changing places:
    // markHigh 3 with markLow 2 in the file gives 3.05.
    settings.markLow = std::clamp(number("markLow", settings.markLow), settings.markHigh + 0.05, 40.0);
    settings.priorMarkHigh = std::clamp(number("priorMarkHigh", settings.priorMarkHigh), 0.0, 20.0);
    // The same rule for the prior pair, which is bounded apart from the pair above.
    settings.priorMarkLow =
        std::clamp(number("priorMarkLow", settings.priorMarkLow), settings.priorMarkHigh + 0.05, 40.0);
    settings.goodnessWeight = std::clamp(number("goodnessWeight", settings.goodnessWeight), 0.0, 1.0);
    settings.priorGoodnessWeight =
        std::clamp(number("priorGoodnessWeight", settings.priorGoodnessWeight), 0.0, 1.0);
    settings.priorNorm = whole("priorNorm", settings.priorNorm, 0, 2);
    settings.envelopeWeight = std::clamp(number("envelopeWeight", settings.envelopeWeight), 0.0, 10.0);
    settings.formantWeight = std::clamp(number("formantWeight", settings.formantWeight), 0.0, 10.0);
    settings.formantEdgeWeight =
        std::clamp(number("formantEdgeWeight", settings.formantEdgeWeight), 0.0, 2.0);
    settings.f2Weight = std::clamp(number("f2Weight", settings.f2Weight), 0.0, 4.0);
    settings.priorFormantWeight =
        std::clamp(number("priorFormantWeight", settings.priorFormantWeight), 0.0, 10.0);
    settings.priorEnvelopeWeight =
        std::clamp(number("priorEnvelopeWeight", settings.priorEnvelopeWeight), 0.0, 100.0);
    // The upper limit equals kMaxSpeakerVowels: two speakers cannot share more vowels than one may
    // hold.
    settings.sharedVowels = whole("sharedVowels", settings.sharedVowels, 2, 32);
    settings.attemptFrames = std::clamp(number("attemptFrames", settings.attemptFrames), 5.0, 10000.0);
}

}  // namespace qrv::valuation
