// qrv-course add-word: a model word in the sound base, spoken by the voice
// or recorded, with its vowels marked.
#include "audio/sample_source.h"
#include "codec/sf6_file.h"
#include "course/course_files.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "tools/course_tool.h"
#include "tools/tts.h"
#include "valuation/acoustics.h"
#include "workbench/sound_base.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace qrv::course {

namespace {

// Speech found in a recording keeps this much of what is around it, so that
// the model does not start or end inside a consonant.
constexpr int kMarginMs = 120;
// A vowel's frames lie within this of its loudest.
constexpr double kVowelRangeDb = 30;

// Half of a mark pair in the segments text: the label sits on the end mark, so a start and an end
// travel together here until SegmentsText writes them out again.
struct Vowel {
    std::string label;
    int startMs = 0;  // from the record's start
    int endMs = 0;
};

// SpokenModel and RecordedModel both fill this, and AddWord treats the two alike. The samples are
// the whole sound and all of them are coded; startMs and endMs only pick the word's window, and
// the vowel times count from startMs, not from the first sample.
struct Model {
    std::vector<int16_t> samples;
    int rate = 0;
    int startMs = 0;  // the record's window in the file
    int endMs = 0;
    std::vector<Vowel> vowels;
};

// A pause mark where a vowel starts, a labelled mark where it ends: the
// segments text the voice writes and the view turns into segments.
std::vector<Vowel> VowelsOf(const std::string& segments) {
    std::vector<Vowel> vowels;
    // Each mark, labelled or not, becomes the possible start of the next vowel. Marks at 80 (no
    // label), 210 ("a"), 300 (no label) and 420 ("b") give a 80-210 and b 300-420. A labelled mark
    // that comes first gives a vowel from 0.
    int start = 0;
    for (const SoundMark& mark : ParseSegments(segments).marks) {
        if (!mark.label.empty()) vowels.push_back({mark.label, start, mark.positionMs});
        start = mark.positionMs;
    }
    return vowels;
}

// The inverse of VowelsOf. The vowels a 80-210 and b 300-420 become s80\|210\a|300\|420\b; with no
// vowels the text is the bare "s".
std::string SegmentsText(const std::vector<Vowel>& vowels) {
    std::string text = "s";
    for (const Vowel& v : vowels) {
        // The text already holds its leading "s", so a length above 1 means a vowel has been
        // written and a separator is due.
        if (text.size() > 1) text += "|";
        text += std::to_string(v.startMs) + "\\|" + std::to_string(v.endMs) + "\\" + v.label;
    }
    return text;
}

// An SF6 stream holds rates up to 65,535 Hz; a faster recording is taken
// down by a whole factor to 48 kHz or below, through a low-pass filter
// (windowed sinc, Blackman) under the new Nyquist frequency.
constexpr int kMaxModelRate = 48000;

void Decimate(std::vector<int16_t>& samples, int& rate) {
    if (rate <= 65535) return;
    // Rounds up, so the new rate never exceeds 48,000: 96,000 gives factor 2 and 48,000 Hz, 88,200
    // gives 2 and 44,100 Hz, 192,000 gives 4. Rates from 48,001 to 65,535 have already returned
    // unchanged.
    const int factor = (rate + kMaxModelRate - 1) / kMaxModelRate;
    // The filter grows with the factor so that it spans 16 output samples on each side: factor 2
    // gives half 32 and 65 taps.
    const int half = 16 * factor;
    // 0.45 of the new rate leaves room for the filter's slope below the new Nyquist frequency at
    // 0.5. From 96,000 Hz with factor 2 it is 0.225 of the input rate, or 21,600 Hz.
    const double cutoff = 0.45 / factor;  // of the input rate
    std::vector<double> taps(static_cast<size_t>(2 * half + 1));
    double sum = 0;
    for (int j = -half; j <= half; ++j) {
        const double x = 2 * M_PI * cutoff * j;
        const double sinc = j == 0 ? 1 : std::sin(x) / x;
        const double w = 0.42 + 0.5 * std::cos(M_PI * j / half) + 0.08 * std::cos(2 * M_PI * j / half);
        // The sum of the taps is kept so that dividing by it below gives a steady level a gain of
        // exactly one.
        sum += taps[static_cast<size_t>(j + half)] = sinc * w;
    }
    const int64_t count = static_cast<int64_t>(samples.size());
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(count / factor + 1));
    // The filter is worked out only at the samples that are kept. Taps that reach past either end
    // add nothing, as if silence lay there, while the divisor stays the full sum.
    for (int64_t at = 0; at < count; at += factor) {
        double value = 0;
        for (int j = -half; j <= half; ++j)
            if (at + j >= 0 && at + j < count)
                value += taps[static_cast<size_t>(j + half)] * samples[static_cast<size_t>(at + j)];
        // The filter can overshoot a loud peak, so the value is clamped to the 16-bit range before
        // the cast, which would otherwise be undefined for an out-of-range double.
        out.push_back(static_cast<int16_t>(std::clamp(std::nearbyint(value / sum), -32768.0, 32767.0)));
    }
    samples = std::move(out);
    rate = static_cast<int>(std::lround(static_cast<double>(rate) / factor));
}

int DurationMs(size_t samples, int rate) {
    // Rounds down: 22,050 samples at 44,100 Hz are 500 ms. The product is taken in 64 bits because
    // samples times 1000 passes the int range after about two million samples. A rate of zero
    // gives 0 instead of a division by zero.
    return rate > 0 ? static_cast<int>(static_cast<int64_t>(samples) * 1000 / rate) : 0;
}

// The values keep their 16-bit scale; nothing is normalised on the way into the analysis.
std::vector<double> Doubles(const std::vector<int16_t>& samples) {
    return std::vector<double>(samples.begin(), samples.end());
}

Model SpokenModel(const std::string& voice, const std::string& word) {
    Speech speech = SpeakWithMarks(voice, word);
    if (speech.samples.empty()) throw ECourseError("espeak-ng said nothing for '" + word + "'");
    Model model;
    model.rate = speech.sampleRate;
    model.samples = std::move(speech.samples);
    // Measured on model.samples, since speech.samples has just been moved from. startMs stays 0,
    // so the window is the whole sound and the voice's mark times need no shift.
    model.endMs = DurationMs(model.samples.size(), model.rate);
    model.vowels = VowelsOf(speech.segments);
    return model;
}

// The recording's vowels: the voice says the word with its vowels known,
// and each vowel's frames are carried over to the recording's frames they
// align with, by the alignment the scoring library compares a learner with.
Model RecordedModel(const std::string& path, const std::string& wav, const std::string& voice,
                    const std::string& word) {
    // path is absolute because the working directory has changed by now; wav is the name as the
    // user typed it and serves only for messages.
    if (!FileExists(path)) throw ECourseError(Fill(_("{1}: no such file"), {wav}));
    Model model;
    try {
        model.samples = ReadWavChannel(path, 0, model.rate);
    } catch (const std::exception&) {
        throw ECourseError(
            Fill(_("{1}: not a WAV file this tool reads (PCM of 8 to 32 bits or floats, 1 or 2 channels)"),
                 {wav}));
    }
    // Must come before the analysis: the frames, the window, the vowel times and the coded file
    // all rest on the same samples and rate.
    Decimate(model.samples, model.rate);
    const Speech speech = SpeakWithMarks(voice, word);
    namespace v = valuation;
    const v::Settings settings;
    const std::vector<double> user = Doubles(model.samples), spoken = Doubles(speech.samples);
    const v::Analysis userAnalysis =
        v::Analyse(user.data(), static_cast<int>(user.size()), model.rate, settings);
    const v::Analysis voiceAnalysis =
        v::Analyse(spoken.data(), static_cast<int>(spoken.size()), speech.sampleRate, settings);
    const v::SpeechBounds userSpeech = v::FindSpeech(userAnalysis, settings);
    const v::SpeechBounds voiceSpeech = v::FindSpeech(voiceAnalysis, settings);
    if (!userSpeech.Found()) throw ECourseError(Fill(_("{1}: no speech found in it"), {wav}));
    if (!voiceSpeech.Found()) throw ECourseError("the voice " + voice + " said nothing for '" + word + "'");
    // Hiss or breath around a recorded word reads as unvoiced speech; the
    // word's own consonants around its voiced part last about as long as
    // the voice's, at the recording's tempo.
    const int voicedLength = std::max(1, voiceSpeech.voicedTo - voiceSpeech.voicedFrom);
    // How much slower the recording is than the voice, judged by the voiced stretch alone: 60
    // voiced frames against the voice's 50 give 1.2. The divisor is held at 1 or more, so a voice
    // with no voiced frames does not divide by zero.
    const double tempo = static_cast<double>(userSpeech.voicedTo - userSpeech.voicedFrom) / voicedLength;
    // Allows half as much again as the voice's consonants need, plus three frames, so that a word
    // that starts or ends voiced still has some room. With 10 voice frames before the voicing and
    // a tempo of 1.2 it gives 18 + 3 = 21 frames.
    auto around = [&](int frames) { return static_cast<int>(std::lround(frames * tempo * 1.5)) + 3; };
    v::SpeechBounds inWord = userSpeech;
    // The bounds can only shrink: max here and min below never reach past the speech that
    // FindSpeech reported.
    inWord.from =
        std::max(userSpeech.from, userSpeech.voicedFrom - around(voiceSpeech.voicedFrom - voiceSpeech.from));
    inWord.to = std::min(userSpeech.to, userSpeech.voicedTo + around(voiceSpeech.to - voiceSpeech.voicedTo));
    // As the library does: aligned as they are, then again with the speaker's warp.
    std::vector<int> alignment = v::Align(voiceAnalysis, voiceSpeech, userAnalysis, inWord, 0, settings, 4);
    const int warp = v::BestWarp(voiceAnalysis, voiceSpeech, userAnalysis, alignment, settings);
    // The second alignment replaces the first, which served only to estimate the warp.
    alignment = v::Align(voiceAnalysis, voiceSpeech, userAnalysis, inWord, warp, settings);
    if (alignment.empty()) throw ECourseError(wav + ": could not be aligned with the voice's '" + word + "'");

    // The two analyses may have different hops, so voice times are divided by voiceHop and
    // recording frames multiplied by hop.
    const double hop = userAnalysis.hopMs, voiceHop = voiceAnalysis.hopMs;
    const int length = DurationMs(model.samples.size(), model.rate);
    // With a 10 ms hop and a word from frame 50, the window starts at 500 - 120 = 380 ms. Near the
    // ends of the file the margin is cut to what is there.
    model.startMs = std::max(0, static_cast<int>(inWord.from * hop) - kMarginMs);
    model.endMs = std::min(length, static_cast<int>(inWord.to * hop) + kMarginMs);
    const int frames = static_cast<int>(alignment.size());
    const int userFrames = static_cast<int>(userAnalysis.frames.size());
    // Each vowel starts no earlier than the one before it ended, so the marks stay in order and do
    // not overlap even where the alignment maps several voice frames to one recording frame.
    int previousEnd = 0;  // frames of the recording
    for (const Vowel& spokenVowel : VowelsOf(speech.segments)) {
        // The alignment is indexed by voice frame and holds recording frames. A vowel at 100-200
        // ms with a 10 ms voice hop has from 10 and an exclusive to 20. Since from is at most
        // frames - 1, the lower limit from + 1 below never passes the upper limit frames, as
        // std::clamp requires.
        const int from =
            std::clamp(static_cast<int>(std::lround(spokenVowel.startMs / voiceHop)), 0, frames - 1);
        const int to =
            std::clamp(static_cast<int>(std::lround(spokenVowel.endMs / voiceHop)), from + 1, frames);
        int first = std::max(alignment[static_cast<size_t>(from)], previousEnd);
        // The last voice frame inside the vowel is to - 1; adding one to its partner makes last
        // exclusive. The vowel keeps at least one frame even when previousEnd has overtaken it.
        int last = std::max(first + 1, alignment[static_cast<size_t>(to - 1)] + 1);
        // Frames far below the vowel's loudest are the hiss of a closure
        // or a pause that the alignment let into it.
        double loudest = -120;
        for (int f = first; f < last && f < userFrames; ++f)
            loudest = std::max(loudest, userAnalysis.frames[static_cast<size_t>(f)].levelDb);
        // With a loudest frame of -12 dB, frames under -42 dB count as quiet. The loops below trim
        // only inward from the two ends, so a dip in the middle stays, and they stop at two frames
        // so that a vowel is not trimmed away.
        auto quiet = [&](int f) {
            return f < userFrames &&
                   userAnalysis.frames[static_cast<size_t>(f)].levelDb < loudest - kVowelRangeDb;
        };
        while (last - first > 2 && quiet(first)) ++first;
        while (last - first > 2 && quiet(last - 1)) --last;
        // Taken after the trimming, so the next vowel may use the frames that this one gave up.
        previousEnd = last;
        const int window = model.endMs - model.startMs;
        Vowel vowel{spokenVowel.label, 0, 0};
        // Changes file time to record time: frame 62 with a 10 ms hop and a window from 380 ms
        // gives 620 - 380 = 240. The clamps keep both marks inside the window and the end no
        // earlier than the start.
        vowel.startMs = std::clamp(static_cast<int>(first * hop) - model.startMs, 0, window);
        vowel.endMs = std::clamp(static_cast<int>(last * hop) - model.startMs, vowel.startMs, window);
        model.vowels.push_back(vowel);
    }
    return model;
}

// Wav/WORD.sf6, with what a file name cannot hold turned into "-"; a name
// another word's record uses gets a number.
std::string FileNameFor(const std::string& word, const std::vector<TSoundRec>& records) {
    // Bytes from 0x80 up are kept, so UTF-8 letters stay whole. Apostrophes vanish and other runs
    // become one hyphen: "don't" gives dont.sf6, "ice cream" gives ice-cream.sf6.
    std::string stem;
    for (unsigned char c : word) {
        if (std::isalnum(c) || c >= 0x80 || c == '-')
            stem += static_cast<char>(c);
        else if (c != '\'' && !stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-') stem.pop_back();
    if (stem.empty()) stem = "word";
    // A file named by this word's own record does not count as taken, so adding the word again
    // reuses its name and replaces its sound.
    auto takenByAnother = [&](const std::string& name) {
        for (const TSoundRec& r : records)
            if (r.FileName == name && r.Name != word) return true;
        return false;
    };
    std::string name = stem + ".sf6";
    // If "ice cream" holds ice-cream.sf6, the word "ice-cream" gets ice-cream-2.sf6. Without the
    // number, one word would overwrite the other's sound.
    for (int n = 2; takenByAnother(name); ++n) name = stem + "-" + std::to_string(n) + ".sf6";
    return name;
}

// The voice's IPA, as a course shows it: in brackets, and without the
// stress mark of a word of one vowel.
std::string DefaultTranscription(const std::string& voice, const std::string& word, size_t vowels) {
    std::string ipa = IpaOf(voice, word);
    // For one vowel or none, "ˈkæt" becomes "[kæt]"; with two or more the marks stay, as they tell
    // which vowel is stressed. Each mark takes more than one byte in UTF-8, hence the strlen in
    // the erase.
    if (vowels <= 1) {
        for (const char* mark : {"ˈ", "ˌ"})
            for (size_t at; (at = ipa.find(mark)) != std::string::npos;) ipa.erase(at, std::strlen(mark));
    }
    return "[" + ipa + "]";
}

void EncodeModel(const CourseFolder& course, const Model& model, const std::string& sf6) {
    EncodeSound(course, model.samples, model.rate, sf6);
}

}  // namespace

std::vector<TSoundRec> ReadBase(const CourseFolder& course, const std::string& path) {
    std::vector<TSoundRec> records;
    // A missing base is an empty one, so the first word added to a course creates it.
    if (!FileExists(path)) return records;
    TSBFList base;
    try {
        base.LoadFromFile(path);
    } catch (const std::exception& error) {
        throw ECourseError(course.Shown(path) + ": " + error.what() + "; it is left as it is");
    }
    for (int i = 0; i < base.Count(); ++i) {
        TSoundRec record;
        try {
            base.GetSound(i, record);
        } catch (const std::exception&) {
            // One bad record refuses the whole base. WriteBase writes the file anew from the
            // returned list, so a record skipped here would be lost for good. The number in the
            // message counts from 1.
            throw ECourseError(course.Shown(path) + ": record " + std::to_string(i + 1) +
                               " cannot be decoded; the base is left as it is");
        }
        records.push_back(std::move(record));
    }
    return records;
}

void WriteBase(const CourseFolder& course, const std::string& path, std::vector<TSoundRec> records) {
    // The list is the function's own copy, so the caller's order does not change. Records whose
    // names compare equal keep their relative order.
    std::stable_sort(records.begin(), records.end(),
                     [](const TSoundRec& a, const TSoundRec& b) { return CompareNames(a.Name, b.Name) < 0; });
    TSBFList base;
    for (const TSoundRec& record : records) {
        try {
            base.AddBytes(TSBFList::EncodeSound(record));
        } catch (const std::length_error&) {
            throw ECourseError("the record of '" + record.Name +
                               "' is longer than a sound base holds (65,535 bytes)");
        }
    }
    // The base is built in memory first; an overlong record throws above while the file on disk is
    // still untouched.
    std::ostringstream bytes;
    base.SaveToStream(bytes);
    if (std::error_code error = WriteFileAtomically(path, bytes.str()))
        throw ECourseError(course.Shown(path) + ": cannot write it: " + error.message());
}

void EncodeSound(const CourseFolder& course, const std::vector<int16_t>& samples, int rate,
                 const std::string& sf6) {
    // Both temporary files lie beside the target, so the rename below stays within one folder and
    // replaces an older sound in one step.
    const std::string wav = sf6 + ".part.wav", part = sf6 + ".part";
    try {
        TWavFileReceive out;
        out.Open(wav, rate, 1, 2);
        out.WriteBlock(0, samples.data(), static_cast<int>(samples.size()));
        // Closed before the encoder opens the same file by name.
        out.Close();
        EncodeWavFile(DefaultParams(), wav, part);
    } catch (const std::exception& error) {
        ::remove(wav.c_str());
        ::remove(part.c_str());
        throw ECourseError(course.Shown(sf6) + ": cannot make it: " + error.what());
    }
    ::remove(wav.c_str());
    // Until here an earlier sf6 has not been touched; a failed encoding removes the temporary
    // files and leaves it as it was.
    if (::rename(part.c_str(), sf6.c_str()) != 0) {
        ::remove(part.c_str());
        throw ECourseError(course.Shown(sf6) + ": cannot write it");
    }
}

std::string SoundBasePath(CourseFolder& course) {
    TPhonVar& store = course.Store();
    const TOptions& options = store.options;
    if (options.BaseFile.empty() && options.BaseName.empty())
        throw ECourseError(
            course.Shown(course.OptionsFile()) +
            ": names no sound base: give /StartUp/BaseName (with /StartUp/LangDef) or /StartUp/BaseFile");
    const std::string basePath = store.ProgramPath(SoundBaseName(options, options.LangDef));
    // Checked on the resolved path, before anything is read from the base or written to it.
    if (!course.Holds(basePath))
        throw ECourseError(course.Shown(course.OptionsFile()) + ": the sound base " + basePath +
                           " lies outside the course folder; qrv-course writes only inside it");
    return basePath;
}

std::string WaveFolder(CourseFolder& course) {
    std::string waveDir = course.Store().WavePath("");
    while (waveDir.size() > 1 && waveDir.back() == '/') waveDir.pop_back();
    // Asks about a file inside the folder, since that is what gets written, and asks before
    // MakeFolders so that no folder is created outside the course.
    if (!course.Holds(waveDir + "/x"))
        throw ECourseError(
            course.Shown(course.OptionsFile()) + ": the wave folder " + waveDir +
            " (/StartUp/Dirs/WaveDir) lies outside the course folder; qrv-course writes only inside it");
    if (std::error_code error = MakeFolders(waveDir))
        throw ECourseError(course.Shown(waveDir) + ": cannot make it: " + error.message());
    return waveDir;
}

std::string WordProblem(const std::string& word) {
    // Must come first: front() and back() below need a word that is not empty.
    if (word.find_first_not_of(" \t") == std::string::npos) return "the word is empty";
    if (!IsValidUtf8(word)) return "the word is not UTF-8 text";
    if (word.front() == ' ' || word.back() == ' ') return "the word begins or ends with a space";
    for (unsigned char c : word) {
        // The control check has to precede strchr, which would also match a zero byte against the
        // end of its list. Bytes of non-ASCII letters pass both tests.
        if (c < 32) return "the word holds a control character or a line break";
        if (std::strchr("_~=|[]\"<>#%\\", c))
            return std::string("the word holds '") + static_cast<char>(c) +
                   "', which the statistics, the sound base or a page address cannot carry";
    }
    return {};
}

std::string NotEnglishProblem(const std::string& word) {
    // The GLib calls below need valid UTF-8. An empty answer here does not approve the word:
    // WordProblem is the one that reports bad encoding, and AddWord asks it first.
    if (!IsValidUtf8(word)) return {};
    std::string letters;
    // Latin here means that no foreign letter has been met yet; the first one sets the script that
    // the message names, even if later letters belong to another.
    GUnicodeScript script = G_UNICODE_SCRIPT_LATIN;
    for (const char* p = word.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // Digits, hyphens and spaces are not letters and pass. In a word that mixes scripts only
        // the foreign letters are collected, so the message shows exactly which ones to retype.
        if (!g_unichar_isalpha(c) || g_unichar_get_script(c) == G_UNICODE_SCRIPT_LATIN) continue;
        if (script == G_UNICODE_SCRIPT_LATIN) script = g_unichar_get_script(c);
        letters.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
    if (letters.empty()) return {};
    const std::string kind = script == G_UNICODE_SCRIPT_CYRILLIC ? _("Cyrillic")
                             : script == G_UNICODE_SCRIPT_GREEK  ? _("Greek")
                                                                 : _("not Latin");
    return Fill(
        _("the word '{1}' holds letters that are not English ({2}, {3}): an English voice reads them as "
          "letter names, and its vowels are marked on those (a keyboard in the wrong layout?)"),
        {word, letters, kind});
}

void AddWord(const WordRequest& request, std::ostream& out, std::ostream& warnings) {
    if (std::string problem = WordProblem(request.word); !problem.empty()) throw ECourseError(problem);
    if (std::string problem = NotEnglishProblem(request.word); !problem.empty()) {
        if (!request.force)
            throw ECourseError(Fill(_("{1}; give --force to add it all the same"), {problem}));
        warnings << "qrv-course: " << Fill(_("warning: {1}"), {problem}) << "\n";
    }
    // Named from where the tool was started; the course folder becomes the working one.
    const std::string recording = request.wav.empty() ? std::string() : AbsolutePath(request.wav);
    // The recording's path has to be made absolute before this line: from here on, relative paths
    // start at the course folder.
    CourseFolder course(request.folder);
    for (const std::string& problem : course.OptionProblems())
        warnings << course.Shown(course.OptionsFile()) << ": warning: " << problem
                 << " (its default is used)\n";
    const TOptions& options = course.Store().options;
    const std::string basePath = SoundBasePath(course);
    // A damaged base stops everything before a file is written.
    std::vector<TSoundRec> records = ReadBase(course, basePath);

    // The model is made before the wave folder is, so a voice or recording that fails leaves
    // nothing new in the course.
    Model model = request.wav.empty() ? SpokenModel(request.voice, request.word)
                                      : RecordedModel(recording, request.wav, request.voice, request.word);
    if (model.vowels.empty())
        warnings << "qrv-course: warning: no vowel of '" << request.word
                 << "' was marked; it is shown but not marked\n";
    const std::string transcription =
        !request.transcription.empty()
            ? request.transcription
            : DefaultTranscription(request.voice, request.word, model.vowels.size());

    const std::string waveDir = WaveFolder(course);
    const std::string fileName = FileNameFor(request.word, records);
    const std::string sf6 = waveDir + "/" + fileName;
    // The sound goes in before the base that names it. If coding fails, the base still describes
    // the old state.
    EncodeModel(course, model, sf6);

    // The base holds the course code page's bytes unless it is UTF-8.
    bool lossy = false;
    // A text is lossy when converting it back does not return the same UTF-8. The flag gathers
    // over all the calls below, so it can be tested only after the last of them.
    auto baseText = [&](const std::string& utf8) {
        if (options.BaseFileUtf8) return utf8;
        std::string bytes = SystemCodePage().FromUtf8(utf8);
        lossy = lossy || SystemCodePage().ToUtf8(bytes) != utf8;
        return bytes;
    };
    // A copy is converted, so the report at the end can still print the labels in UTF-8.
    std::vector<Vowel> labelled = model.vowels;
    for (Vowel& v : labelled) v.label = baseText(v.label);
    TSoundRec record;
    record.Name = baseText(request.word);
    record.FileName = fileName;
    record.StartMs = model.startMs;
    record.EndMs = model.endMs;
    record.Transcription = baseText(transcription);
    record.Translation = baseText(request.translation);
    record.Segments = SegmentsText(labelled);
    if (lossy)
        warnings << course.Shown(course.OptionsFile()) << ": warning: the course code page ("
                 << SystemCodePage().Name() << ") lacks some characters of '" << request.word
                 << "' and its texts; they became '?' (turn on /StartUp/BaseFileUtf8 to keep them)\n";

    bool replaced = false;
    for (TSoundRec& r : records) {
        // Both names are in the base's own encoding, so they compare byte for byte, and case
        // matters. Every record with this name is overwritten, not only the first.
        if (r.Name != record.Name) continue;
        r = record;
        replaced = true;
    }
    if (!replaced) records.push_back(record);
    // WriteBase takes a copy, so records is still whole for the count printed below.
    WriteBase(course, basePath, records);

    out << request.word << ": " << course.Shown(sf6)
        << (request.wav.empty() ? " spoken by " + request.voice : " from " + request.wav) << ", "
        << model.startMs << "-" << model.endMs << " ms, " << transcription << " — " << request.translation
        << "\n";
    for (const Vowel& v : model.vowels)
        out << "  " << v.label << "  " << v.startMs << "-" << v.endMs << " ms\n";
    if (!request.wav.empty()) out << "  (vowels aligned with the voice " << request.voice << ")\n";
    out << "  segments " << SegmentsText(model.vowels) << "\n";
    out << course.Shown(basePath) << ": " << records.size() << (records.size() == 1 ? " word" : " words")
        << (replaced ? " (" + request.word + " replaced)" : "") << "\n";
}

}  // namespace qrv::course
