// Speech quality per bit of SF6 parameter sets: espeak-ng voices coded and
// decoded, compared by log-spectral distance (dB, lower is better) against
// the bit rate. This is how the tools' default parameters were chosen.
#include "audio/sample_source.h"
#include "codec/fft.h"
#include "codec/sf6_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Mean over frames of the RMS level difference of bins up to 5.5 kHz, with
// levels floored 70 dB below full scale (quieter parts count as equal).
double LogSpectralDistance(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int rate) {
    qrv::TFFTObject fft(9);
    std::vector<double> pa(256), la(256), pb(256), lb(256);
    // Each bin is rate/512 wide, about 43 Hz at 22,050 Hz, where the integer division gives 127.
    // The cap of 256 keeps the loop inside the level arrays at low rates.
    const int bins = std::min(256, 5500 * 512 / rate);
    double total = 0;
    int frames = 0;
    // Frames overlap by half, and a tail shorter than 512 samples is left out. The shorter signal
    // sets the limit, since decoded audio may differ in length; 1,024 common samples give three
    // frames.
    for (size_t at = 0; at + 512 <= std::min(a.size(), b.size()); at += 256) {
        fft.Analyse(a.data() + at, 512, pa.data(), la.data());
        fft.Analyse(b.data() + at, 512, pb.data(), lb.data());
        double sum = 0;
        for (int k = 1; k < bins; ++k) {
            // Levels count downward from full scale, so a larger number is quieter. Levels of 80
            // and 95 both become 70 and differ by nothing, while 60 against 90 counts as 10.
            double d = std::min(la[k], 70.0) - std::min(lb[k], 70.0);
            sum += d * d;
        }
        // Bin 0, the constant offset, is not compared, so the loop covers bins - 1 values and the
        // mean divides by that.
        total += std::sqrt(sum / (bins - 1));
        ++frames;
    }
    return frames ? total / frames : 0;
}

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "qrv-sf6-quality").string();
    std::filesystem::create_directories(folder);
    const char* voices[] = {"en", "en-us", "en+f3", "en-gb-x-rp"};
    // The text goes to the shell in single quotes, so it must not contain an apostrophe.
    const char* text =
        "Please call Stella. Ask her to bring these things with her from the store: "
        "six spoons of fresh snow peas, five thick slabs of blue cheese.";
    std::vector<std::string> files;
    for (const char* voice : voices) {
        std::string path = folder + "/" + voice + ".wav";
        std::string command =
            std::string("espeak-ng -v ") + voice + " -w " + path + " '" + text + "' 2>/dev/null";
        // Voices that fail to speak are left out, and every set is then measured on the same
        // remaining files.
        if (std::system(command.c_str()) == 0) files.push_back(path);
    }
    if (files.empty()) {
        std::puts("sf6_quality: espeak-ng is needed");
        return 1;
    }
    struct Set {
        const char* name;
        TSF6Params params;
    };
    std::vector<Set> sets;
    // Each set starts from a fresh copy of the defaults, so a row differs from "default" only in
    // the fields its lambda assigns.
    auto add = [&](const char* name, auto change) {
        TSF6Params p = qrv::DefaultParams();
        change(p);
        sets.push_back({name, p});
    };
    add("default", [](TSF6Params&) {});
    add("max-bins 40", [](TSF6Params& p) { p.MaxBins = 40; });
    add("max-bins 120", [](TSF6Params& p) { p.MaxBins = 120; });
    add("max-phases 20", [](TSF6Params& p) { p.MaxPhases = 20; });
    add("max-phases 80", [](TSF6Params& p) { p.MaxPhases = 80; });
    add("level-bits 3", [](TSF6Params& p) { p.LevelBits = 3; });
    add("level-bits 5", [](TSF6Params& p) { p.LevelBits = 5; });
    add("phase-bits 3", [](TSF6Params& p) { p.PhaseBits = 3; });
    add("phase-bits 5", [](TSF6Params& p) { p.PhaseBits = 5; });
    // The bin and phase limits change with the frame length: 40 of 256 here and 160 of 1024 below
    // are the same share, so these rows compare frame length at a similar density of kept values.
    add("frame 256", [](TSF6Params& p) {
        p.FrameLength = 256;
        p.MaxBins = 40;
        p.MaxPhases = 20;
    });
    add("frame 1024", [](TSF6Params& p) {
        p.FrameLength = 1024;
        p.MaxBins = 160;
        p.MaxPhases = 80;
    });
    add("overlap 25", [](TSF6Params& p) { p.Overlap = 25; });
    add("cutoff 5500", [](TSF6Params& p) { p.UpperCutoff = 5500; });
    add("level-range 50", [](TSF6Params& p) { p.LevelRange = 50; });
    add("bins 60 phases 60", [](TSF6Params& p) {
        p.MaxBins = 60;
        p.MaxPhases = 60;
    });
    add("bins 40 phases 60", [](TSF6Params& p) {
        p.MaxBins = 40;
        p.MaxPhases = 60;
    });
    add("bins 60 phases 80", [](TSF6Params& p) {
        p.MaxBins = 60;
        p.MaxPhases = 80;
    });
    add("level-range 70", [](TSF6Params& p) {
        p.LevelRange = 70;
        p.RelativeRange = 70;
    });

    std::printf("%-16s %10s %10s %12s\n", "set", "kbit/s", "LSD dB", "LSD x kbit/s");
    for (const Set& set : sets) {
        double bits = 0, seconds = 0, distance = 0;
        for (const std::string& file : files) {
            std::string sf6 = folder + "/x.sf6", back = folder + "/x.wav";
            qrv::EncodeWavFile(set.params, file, sf6);
            TSF6Params decode{};
            qrv::DecodeToWavFile(decode, sf6, back);
            int rate = 0;
            std::vector<int16_t> a = qrv::ReadWavChannel(file, 0, rate),
                                 b = qrv::ReadWavChannel(back, 0, rate);
            // The whole file is counted, including whatever it holds besides coded frames.
            bits += static_cast<double>(std::filesystem::file_size(sf6)) * 8;
            seconds += static_cast<double>(a.size()) / rate;
            distance += LogSpectralDistance(a, b, rate);
        }
        // The bit rate pools all voices, so longer files weigh more: 80,000 bits over 8 s is 10
        // kbit/s. The distance is a plain mean in which each voice counts equally.
        double kbps = bits / seconds / 1000, lsd = distance / files.size();
        // The last column multiplies two quantities that are both better when low, giving one
        // figure for weighing quality against size.
        std::printf("%-16s %10.1f %10.2f %12.1f\n", set.name, kbps, lsd, lsd * kbps);
    }
    return 0;
}
