// sf6: codes, decodes, plays and describes SF6 compressed speech files.
#include "audio/sample_player.h"
#include "codec/sf6_codec.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"
#include "codec/transceiver.h"
#include "platform/command_options.h"
#include "platform/gst_audio.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "platform/terminal_text.h"
#include "platform/translation.h"
#include "shell/colors.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qrv {
namespace {

constexpr const char* kForms =
    "  sf6 encode IN OUT.sf6 [--ulaw] [--bitrate KBPS] [OPTION…]\n"
    "  sf6 decode IN.sf6 OUT.wav\n"
    "  sf6 play IN.sf6\n"
    "  sf6 info IN.sf6\n";

// Description calls PresetTable ahead of its body, so it has to be declared up here.
std::string FormatNumber(double value);
std::string PresetTable();

// Both main and Encode build a parser from this text and Description, so help reads the same
// whichever of them prints it.
std::string Summary() {
    return std::string(kForms) + "\n" +
           _("encode reads a WAV file (mono or stereo; integers of 8 to 32 bits or 32- or\n"
             "64-bit floats; up to 65,535 Hz), or raw G.711 mu-law at 8,000 Hz with\n"
             "--ulaw or a name ending in .ul or .ulaw. --bitrate picks the preset nearest\n"
             "to KBPS kbit/s (see below); the coding options given with it change single\n"
             "fields of the preset. play uses the sound output of QUORVANE_AUDIO_SINK or\n"
             "the settings.");
}

std::string Description() {
    return PresetTable() + "\n" +
           _("Exit status: 0 done, 1 failed, 2 bad arguments, 3 the SF6 stream was cut\n"
             "short (decode, play and info still use what it holds).");
}

// Exit statuses: 0 done, 1 failed, 2 bad arguments, 3 the stream was cut
// short (what it held was decoded, played or described).
constexpr int kCutShort = 3;

// Prints the reason and then the whole help on standard error. The result is the exit status, so a
// caller can return it directly.
int BadArguments(const std::string& why, const std::string& help) {
    std::fprintf(stderr, "sf6: %s\n\n%s", Fill(_("bad arguments: {1}"), {why}).c_str(), help.c_str());
    return 2;
}

// Reports a failure without the help text. It is for errors found once the arguments have been
// parsed, and callers return its result as the exit status.
int Fail(const std::string& message) {
    std::fprintf(stderr, "sf6: %s\n", TerminalText(message).c_str());
    return 1;
}

// A cut stream is a warning and not a failure, because the usable part has already been written,
// played or described. The separate status lets a script tell the two apart.
int CutShort(const std::string& in) {
    std::fprintf(stderr,
                 "sf6: %s: warning: the stream ends inside a block; the file was cut short or is damaged\n",
                 TerminalText(in).c_str());
    return kCutShort;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the ending. Case counts: "a.ul" ends with ".ul", "A.UL" does not.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A progress bar on standard error, for inputs longer than a few seconds.
class ProgressBar {
public:
    // File descriptor 2 must be a terminal, so a redirected error stream gets no carriage returns
    // or bars.
    explicit ProgressBar(bool wanted) : shown_(wanted && ::isatty(2)) {}
    // Ends the bar's line, but only if one was drawn, so that the next message starts on a line of
    // its own.
    ~ProgressBar() {
        if (drawn_) std::fputc('\n', stderr);
    }
    // Draws the bar for a fraction of the whole; values outside 0 to 1 are clamped. For example
    // 0.509 gives 50 percent, and 50 * 40 / 100 fills 20 of the 40 places.
    void Show(double fraction) {
        if (!shown_) return;
        int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
        // Callers may report very often, so the bar is redrawn only when the whole percentage
        // changes.
        if (percent == last_) return;
        last_ = percent;
        drawn_ = true;
        int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
        std::fflush(stderr);
    }

private:
    bool shown_;
    bool drawn_ = false;
    // Starts at -1, which is no real percentage, so that the first report is drawn even when it is
    // 0.
    int last_ = -1;
};

// Accepts a text only if strtod consumes all of it: "64k" fails because parsing stops at the k.
// The empty text needs its own test since strtod stops at its terminator too, and isfinite turns
// away "inf", "nan" and overflows such as "1e999". The value is overwritten even when the result
// is false.
bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

// With %g whole numbers print without decimals and at most six digits are significant: 22050 gives
// "22050", but 1234567 gives "1.23457e+06".
std::string FormatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The --bitrate presets, for --help.
std::string PresetTable() {
    std::string text = Fill(_("Presets of --bitrate (kbit/s of speech at 22,050 Hz; default {1}):"),
                            {FormatNumber(DefaultBitrate())}) +
                       "\n";
    for (double kbps : PresetBitrates()) {
        // Each row comes from the same ParamsForBitrate that Encode uses, so the table in the help
        // follows the presets by itself.
        TSF6Params p = ParamsForBitrate(kbps);
        char line[160];
        std::snprintf(
            line, sizeof line,
            "  %-4s frame %d, overlap %g, level bits %u, phase bits %u, phases %d, level range %d,\n"
            "       relative range %u, bins %u, cutoff %u\n",
            FormatNumber(kbps).c_str(), p.FrameLength, p.Overlap, p.LevelBits, p.PhaseBits, p.MaxPhases,
            p.LevelRange, p.RelativeRange, p.MaxBins, p.UpperCutoff);
        text += line;
    }
    return text;
}

// encode, or with command empty the tool's own options (--help, --version).
int Encode(const std::vector<std::string>& args, const std::string& command = "encode") {
    TSF6Params params = DefaultParams();
    // A read-only view for the help texts. They are built while params still holds the defaults,
    // so the numbers in brackets are the defaults even when --bitrate is given.
    const TSF6Params& p = params;
    bool ulaw = false;
    std::string bitrate;
    // One coding option. The parser leaves the raw text in value, and set later converts it and
    // stores it in params; false from set means the number was refused and nothing was stored.
    struct Option {
        const char* name;
        const char* argument;
        std::string help;
        std::function<bool(double)> set;
        std::string value = {};
    };
    // Accepts whole numbers from 0 to the largest uint32_t, so 2.5 and -1 are refused before a
    // setter stores anything.
    auto whole = [](double v) { return v == std::floor(v) && v >= 0 && v <= 4294967295.0; };
    auto number = [](double v) { return FormatNumber(v); };
    // The comma expressions assign and then yield true, and && skips the assignment when whole
    // fails. The setters test no more than that; the limits of the finished set are left to
    // CheckCodingParams. The overlap may be a fraction, so it has no test for whole numbers.
    Option options[] = {
        {"frame-length", "N",
         Fill(_("samples per frame, a power of two 16 ... 2048 [{1}]"), {number(p.FrameLength)}),
         [&](double v) { return whole(v) && (params.FrameLength = static_cast<int32_t>(v), true); }},
        {"overlap", "P", Fill(_("overlap of frames in percent [{1}]"), {number(p.Overlap)}),
         [&](double v) { return (params.Overlap = v, true); }},
        {"level-bits", "B", Fill(_("level steps 2^B, B 0 ... 15 [{1}]"), {number(p.LevelBits)}),
         [&](double v) { return whole(v) && (params.LevelBits = static_cast<uint32_t>(v), true); }},
        {"phase-bits", "B", Fill(_("bits per phase 1 ... 15 [{1}]"), {number(p.PhaseBits)}),
         [&](double v) { return whole(v) && (params.PhaseBits = static_cast<uint32_t>(v), true); }},
        {"max-phases", "N", Fill(_("phases per frame at most [{1}]"), {number(p.MaxPhases)}),
         [&](double v) { return whole(v) && (params.MaxPhases = static_cast<int32_t>(v), true); }},
        {"level-range", "DB", Fill(_("dB covered by the levels, 1 ... 255 [{1}]"), {number(p.LevelRange)}),
         [&](double v) { return whole(v) && (params.LevelRange = static_cast<int32_t>(v), true); }},
        {"relative-range", "DB",
         Fill(_("drop bands this far below the loudest [{1}]"), {number(p.RelativeRange)}),
         [&](double v) { return whole(v) && (params.RelativeRange = static_cast<uint32_t>(v), true); }},
        {"max-bins", "N", Fill(_("bins kept per frame at most [{1}]"), {number(p.MaxBins)}),
         [&](double v) { return whole(v) && (params.MaxBins = static_cast<uint32_t>(v), true); }},
        {"upper-cutoff", "HZ", Fill(_("drop bins above this frequency [{1}]"), {number(p.UpperCutoff)}),
         [&](double v) { return whole(v) && (params.UpperCutoff = static_cast<uint32_t>(v), true); }},
    };
    CommandOptions parser("encode IN OUT.sf6");
    parser.Summary(Summary());
    parser.Description(Description());
    parser.Flag("ulaw", 0, _("IN is raw G.711 mu-law at 8,000 Hz"), ulaw);
    parser.Value("bitrate", "KBPS", _("the preset nearest to KBPS kbit/s"), bitrate);
    // The loop must take each option by reference: the parsed text has to land in the array's own
    // value, which is read again further down.
    for (Option& o : options) parser.Value(o.name, o.argument, o.help, o.value);
    std::string error;
    if (!parser.Parse(args, error)) return BadArguments(error, parser.Help());
    if (parser.HelpAsked()) {
        std::fputs(parser.Help().c_str(), stdout);
        return 0;
    }
    if (parser.VersionAsked()) return PrintVersion("sf6");
    // Stands after the help and version tests, since for "sf6 --help" command is "--help" and
    // would otherwise be called unknown.
    if (command != "encode") return BadArguments(Fill(_("unknown command '{1}'"), {command}), parser.Help());
    // The preset first, wherever it stands, so that single options refine it.
    if (parser.Given("bitrate")) {
        double kbps = 0;
        if (!ParseNumber(bitrate, kbps) || kbps <= 0)
            return Fail(_("--bitrate needs a positive number of kbit/s"));
        params = ParamsForBitrate(kbps);
    }
    for (Option& o : options) {
        // An option that was not given keeps the preset's field. Its value is empty, so without
        // this test ParseNumber would refuse it and every run would fail.
        if (!parser.Given(o.name)) continue;
        double value = 0;
        if (!ParseNumber(o.value, value) || !o.set(value))
            return Fail(Fill(_("--{1} needs a number in its range"), {o.name}));
    }
    const std::vector<std::string>& files = parser.Rest();
    if (files.size() != 2) return Fail(_("encode needs an input and an output file"));
    const std::string& in = files[0];
    const std::string& out = files[1];
    // The name can only switch mu-law on. With --ulaw given, any other file name is read as mu-law
    // too.
    if (EndsWith(in, ".ul") || EndsWith(in, ".ulaw")) ulaw = true;
    try {
        // Runs before either encoder is called, so a refused setting ends the command before the
        // input and output files are touched.
        CheckCodingParams(params);
    } catch (const std::invalid_argument& error) {
        return Fail(error.what());
    }
    std::unique_ptr<ProgressBar> bar;
    // The bar is created on the first report because the rate and length are not known earlier.
    // TotalSamples counts all channels, so it is divided by their number before the comparison
    // with five seconds: at 22,050 Hz stereo the bar needs more than 220,500 samples. The max
    // keeps a channel count of 0 from dividing by zero.
    auto progress = [&](const TSF6CodingProgress& p) {
        if (!bar)
            bar = std::make_unique<ProgressBar>(p.SampleRate > 0 &&
                                                p.TotalSamples / std::max(1, p.Channels) > 5 * p.SampleRate);
        if (p.TotalSamples > 0) bar->Show(static_cast<double>(p.CodedSamples) / p.TotalSamples);
    };
    try {
        if (ulaw)
            EncodeULawFile(params, in, out, progress);
        else
            EncodeWavFile(params, in, out, progress);
    } catch (const EOpenWaveError&) {
        return Fail(in +
                    ": not a WAV file this coder reads (PCM integers of 8 to 32 bits or floats, 1 or 2 "
                    "channels), or it "
                    "cannot be opened");
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}

// The samples of all frames of a stream, for the progress bar.
int64_t TotalSamples(const std::string& in, int& channels, int& rate) {
    TSF6Params params{};
    TSF6Format format{};
    TFileTransiver transceiver('r', in);
    TSF6Codec codec(params, transceiver, format);
    // The codec's constructor fills in format from the header, so channels and rate may be read
    // only after it.
    channels = format.Channels;
    rate = format.SampleRate;
    int64_t total = 0;
    TSF6Frame frame;
    int channel = 0;
    while (codec.HeaderUsable() && codec.ReadFrame(channel, frame)) {
        total += frame.Length;
        ReleaseFrame(frame);
    }
    return total;
}

// Decodes into a WAV file. If something throws, the bar is destroyed as the try block unwinds, so
// the message from Fail does not land on the bar's line.
int Decode(const std::string& in, const std::string& out) {
    TSF6Params params{};
    try {
        std::unique_ptr<ProgressBar> bar;
        int64_t total = 0;
        // The count costs an extra pass over the input, so it is made only when a bar could be
        // seen.
        if (::isatty(2)) {
            int channels = 0, rate = 0;
            total = TotalSamples(in, channels, rate);
            bar = std::make_unique<ProgressBar>(rate > 0 && total / std::max(1, channels) > 5LL * rate);
        }
        bool complete = DecodeToWavFile(params, in, out, [&](TSF6DecodingProgress& p) {
            if (bar && total > 0) bar->Show(static_cast<double>(p.DecodedSamples) / total);
        });
        if (!complete) {
            // Ends the bar's line now; otherwise the warning would be printed right behind the
            // bar.
            bar.reset();
            return CutShort(in);
        }
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}

// Decodes straight into the sound output. The player and the decoder are given the same progress
// record.
int Play(const std::string& in) {
    TSF6Params params{};
    try {
        TSF6Format format{};
        TSF6DecodingProgress record{};
        // Must come before the player is built, because it fills in the sample rate and channel
        // count that the player is opened with.
        PrepareDecoding(params, in, format, record);
        TSamplePlayer player(format.SampleRate, nullptr, &record, 2, format.Channels);
        bool complete = DecodeInto(params, in, player, record, nullptr);
        // Called before the result is looked at, so a cut stream is also finished properly and the
        // warning comes afterwards.
        player.Finish();
        if (!complete) return CutShort(in);
    } catch (const EAudioDeviceError& error) {
        return Fail("no sound output: " + std::string(error.what()));
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}

// Describes a stream by walking through all its frames; nothing is decoded to sound. Lengths are
// summed per channel, while spectral frames are counted over all channels.
int Info(const std::string& in) {
    try {
        TSF6Params params{};
        TSF6Format format{};
        TFileTransiver transceiver('r', in);
        TSF6Codec codec(params, transceiver, format);
        if (!codec.HeaderUsable()) return Fail(in + ": not an SF6 stream");
        std::map<int, int64_t> frames, samples;
        TSF6Frame frame;
        int channel = 0;
        int64_t spectral = 0;
        while (codec.ReadFrame(channel, frame)) {
            ++frames[frame.Kind];
            samples[channel] += frame.Length;
            if (frame.Kind == kSpectral || frame.Kind == kSpectral2) ++spectral;
            ReleaseFrame(frame);
        }
        // Channels may hold different totals, for instance in a cut stream, so the longest one
        // sets the duration.
        int64_t longest = 0;
        for (auto& [c, n] : samples) longest = std::max(longest, n);
        // Frames overlap: each full frame after the first gives back its overlap.
        const int overlap = static_cast<int>(std::lround((codec.LastBin() + 1) * 2 * params.Overlap / 100));
        // For example ten spectral frames of 256 samples in one channel with an overlap of 64 last
        // 2560 - 64 * 9 = 1984 samples. The inner max keeps a stream without spectral frames from
        // getting a negative count of overlaps.
        int64_t perChannel =
            samples.empty() ? 0
                            : longest - overlap * std::max<int64_t>(
                                                      0, spectral / std::max<size_t>(1, samples.size()) - 1);
        std::printf("file: %s\n", in.c_str());
        std::printf("channels: %d\nsample rate: %d Hz\n", format.Channels, format.SampleRate);
        std::printf("frame length: %d samples (last bin %d)\n", (codec.LastBin() + 1) * 2, codec.LastBin());
        std::printf("overlap: %g%%\nlevel bits: %u\nphase bits: %u\nmax phases: %d\nlevel range: %d dB\n",
                    params.Overlap, params.LevelBits, params.PhaseBits, params.MaxPhases, params.LevelRange);
        std::printf("duration: %.3f s\n",
                    format.SampleRate > 0 ? static_cast<double>(perChannel) / format.SampleRate : 0.0);
        // Indexing the map adds a missing kind with the count 0, so a stream without pauses prints
        // 0.
        std::printf("frames: %lld spectral, %lld pause\n",
                    static_cast<long long>(frames[kSpectral] + frames[kSpectral2]),
                    static_cast<long long>(frames[kPause]));
        // The rate covers all channels together: 48,000 bits over 22,050 samples per channel at
        // 22,050 Hz give 48.0 kbit/s.
        std::printf(
            "bits: %lld (%.1f kbit/s)\n", static_cast<long long>(codec.Bits()),
            perChannel > 0 ? codec.Bits() * static_cast<double>(format.SampleRate) / perChannel / 1000 : 0.0);
        // Asked only after the loop has read to the end and the description is printed, so a cut
        // stream still shows all that was found.
        if (codec.Truncated()) return CutShort(in);
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}

}  // namespace
}  // namespace qrv

int main(int argc, char** argv) {
    qrv::StartTool("sf6");
    std::vector<std::string> args(argv + 1, argv + argc);
    // This parser only supplies the help text and never parses; Encode builds its own for the real
    // options.
    qrv::CommandOptions options("encode IN OUT.sf6");
    options.Summary(qrv::Summary());
    options.Description(qrv::Description());
    // A call without arguments is an error, so the help goes to standard error with status 2. Help
    // that was asked for goes to standard output with status 0.
    if (args.empty()) {
        std::fputs(options.Help().c_str(), stderr);
        return 2;
    }
    // A copy, because the erase below moves the next argument into this place.
    const std::string command = args[0];
    args.erase(args.begin());
    // Encode checks its own arguments. The other commands take no options, so an exact count is
    // enough for them.
    if (command == "encode") return qrv::Encode(args);
    if (command == "decode" && args.size() == 2) return qrv::Decode(args[0], args[1]);
    if (command == "play" && args.size() == 1) return qrv::Play(args[0]);
    if (command == "info" && args.size() == 1) return qrv::Info(args[0]);
    // Reaching this point with a known command means that its argument count was wrong, so the
    // lines below replace this first guess.
    std::string why = qrv::Fill(_("unknown command '{1}'"), {command});
    const std::string given = std::to_string(args.size());
    if (command == "decode")
        why = qrv::Fill(_("decode needs IN.sf6 and OUT.wav, got {1} argument(s)"), {given});
    if (command == "play" || command == "info")
        why = qrv::Fill(_("{1} needs one IN.sf6, got {2} argument(s)"), {command, given});
    // A leading dash means an option without a command. It is put back in front so that Encode's
    // parser sees it and can answer --help or --version.
    if (command.rfind("-", 0) == 0) {
        args.insert(args.begin(), command);
        return qrv::Encode(args, command);
    }
    return qrv::BadArguments(why, options.Help());
}
