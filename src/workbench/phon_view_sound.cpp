// The view's working sound files: the staged source, the model cut from it,
// the empty file the device records into and the normalized recording.
#include "workbench/phon_view.h"

#include "audio/sample_source.h"
#include "platform/atomic_file.h"
#include "platform/confined_folders.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <sf6/sf6.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qrv {

namespace {

std::string LowerTail(const std::string& name) {
    std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

std::string WithKind(const std::string& name, const char* kind) {
    return name.size() >= 3 ? name.substr(0, name.size() - 3) + kind : name;
}

// Nearest, ties to even (the default rounding mode).
int64_t RoundEven(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

}  // namespace

bool TPhonView::PrepareSource(const std::string& fileName) {
    // The wave folder may hold subfolders; the staged copy always lands in
    // the temporary folder itself, whatever the name says.
    const std::string relative = TPhonVar::SlashesToBackslashes(fileName);
    std::string source = Folders.wave + relative;
    std::string target = Folders.userTemp + FileNameOfPath(relative);
    try {
        if (!FileExists(source)) {
            const bool sf6 = LowerTail(target) == "sf6";
            const char* other = sf6 ? "wav" : "sf6";
            if ((sf6 || LowerTail(target) == "wav") && FileExists(WithKind(source, other))) {
                source = WithKind(source, other);
                target = WithKind(target, other);
                if (sf6) SourceSf6.clear();
            } else {
                SourceWav.clear();
                SourceSf6.clear();
                CleanTempFolder(true);
                return false;
            }
        }
        if (LowerTail(target) == "wav") SourceSf6.clear();
        // The staged copy lands in a folder pages are served from: a sound
        // base can name only the course's own files (a link out included),
        // in its folder or in the wave folder its options name.
        const std::string real = RealPathOf(source);
        if (!Folders.course.empty() && !IsInsideFolder(real, RealPathOf(Folders.course)) &&
            !IsInsideFolder(real, RealPathOf(Folders.wave))) {
            Console().Log("Sound base: \"" + fileName + "\" lies outside the course folder; refused", clRed);
            SourceWav.clear();
            SourceSf6.clear();
            return false;
        }
        if (target == SourceSf6 || target == SourceWav) return true;

        CleanTempFolder(true);
        MakeFolders(Folders.userTemp);
        // Through the one writer, which follows no link out of the folder.
        if (!FileExists(target))
            if (std::error_code error = CopyFileAtomically(source, FileKind::Sound, target))
                throw std::runtime_error(error.message());
        if (LowerTail(target) == "sf6") {
            SourceSf6 = target;
            const std::string wav = WithKind(target, "wav");
            // The codec library writes it: no link may stand in its place.
            RemoveFile(wav);
            TSF6Params params{};
            if (SF6toWav(&params, target.c_str(), wav.c_str(), nullptr, 0) != SF6_DONE)
                throw std::runtime_error("cannot decode " + target);
            target = wav;
        }
        SourceWav = target;
        return true;
    } catch (const std::exception&) {
        // A failed decode is not remembered as staged.
        SourceWav.clear();
        SourceSf6.clear();
        return false;
    }
}

void TPhonView::PrepareModelSound(const TSoundRec& record) {
    ModelPeak = 0;
    if (!PrepareSource(record.FileName)) throw ESoundFileError(_("Error opening \"") + record.FileName + "\"");
    int rate = 0;
    // Any PCM layout reads as 16-bit samples of its first channel.
    std::vector<int16_t> samples;
    try {
        samples = ReadWavChannel(SourceWav, 0, rate);
    } catch (const EWaveFileError& error) {
        throw ESoundFileError(_("Error opening \"") + record.FileName + "\"\n" + error.what());
    }
    ModelRate = rate > 0 ? rate : 22050;
    const int64_t total = static_cast<int64_t>(samples.size());
    const int64_t first = RoundEven(record.StartMs * static_cast<double>(ModelRate) / 1000);
    int64_t count = RoundEven(record.EndMs * static_cast<double>(ModelRate) / 1000) - first;
    if (count <= 0) count = total - first;
    const int64_t begin = std::clamp<int64_t>(first, 0, total);
    const int64_t end = std::clamp<int64_t>(first + std::max<int64_t>(0, count), begin, total);

    double sum = 0;
    int peak = 0;
    for (int64_t i = begin; i < end; ++i) {
        sum += samples[static_cast<size_t>(i)];
        peak = std::max(peak, std::abs(static_cast<int>(samples[static_cast<size_t>(i)])));
    }
    const double mean = end > begin ? sum / static_cast<double>(end - begin) : 0;
    ModelPeak = static_cast<int32_t>(std::trunc(peak - mean));
    const double gain = ModelPeak > 1000 ? 32767.0 / ModelPeak : 1;

    TWavFileReceive out;
    out.Open(ModelFile, ModelRate, 1, 2);
    for (int64_t i = begin; i < end; ++i) {
        double value = std::trunc((samples[static_cast<size_t>(i)] - mean) * gain);
        out.WriteSample(0, static_cast<int32_t>(std::clamp(value, -32767.0, 32767.0)));
    }
    out.Close();
    ModelSampleCount = static_cast<int32_t>(end - begin);
    ModelLengthMs = static_cast<int32_t>(RoundEven(1000.0 / ModelRate * ModelSampleCount));
    ModelWave.LoadFromFile(ModelFile);
}

void TPhonView::PrepareRecordFile() {
    MakeFolders(FolderOfPath(RecordFile));
    TWavFileReceive out;
    out.Open(RecordFile, UserRate, 1, 2);
    out.Close();
}

void TPhonView::NormalizeRecording(const std::string& rawFile) {
    int rate = 0;
    const std::vector<int16_t> samples = ReadWavChannel(rawFile, 0, rate);
    UserRate = rate > 0 ? rate : 22050;
    const int64_t total = static_cast<int64_t>(samples.size());
    const int64_t skip = RoundEven(UserRate * 0.04);
    auto at = [&](int64_t k) { return static_cast<int64_t>(samples[static_cast<size_t>(k)]); };

    int64_t sum = 0;
    for (int64_t k = skip; k < total; ++k) sum += at(k);
    const int64_t mean =
        total > skip ? RoundEven(static_cast<double>(sum) / static_cast<double>(total - skip)) : 0;

    int64_t largest = 0, smallest = 0;
    for (int64_t k = skip; k < total; ++k) {
        largest = std::max(largest, at(k) - mean);
        smallest = std::min(smallest, at(k) - mean);
    }
    const int64_t peak = std::max(largest, -smallest);

    // The loudest regular peaks set the level; the rare louder ones, those
    // in the sparse top bins of the peak histogram, are clipped.
    int64_t limit = peak;
    if (peak > 0) {
        int64_t bins[20] = {};
        int64_t counted = 0;
        int64_t window[3] = {0, 0, 0};
        for (int64_t k = skip; k <= total - 3; ++k) {
            const int64_t d = at(k) - mean;
            window[0] = window[1];
            window[1] = window[2];
            window[2] = d;
            const int64_t middle = window[1];
            const bool top = middle > 0 && middle > window[0] && middle > window[2];
            const bool bottom = middle <= 0 && middle < window[0] && middle < window[2];
            if (top || bottom) {
                ++bins[RoundEven(static_cast<double>(std::abs(d)) / static_cast<double>(peak) * 19)];
                ++counted;
            }
        }
        int trimmed = 0;
        for (int bin = 19; bin >= 0 && static_cast<double>(bins[bin]) < counted * 0.0005; --bin) ++trimmed;
        if (trimmed > 0) {
            const double ceiling = static_cast<double>(peak) - static_cast<double>(peak) / (20 - trimmed);
            limit = 0;
            for (int64_t k = skip; k < total; ++k) {
                const int64_t d = std::abs(at(k) - mean);
                if (static_cast<double>(d) <= ceiling) limit = std::max(limit, d);
            }
        }
    }

    MakeFolders(FolderOfPath(UserFile));
    TWavFileReceive out;
    out.Open(UserFile, UserRate, 1, 2);
    for (int64_t k = skip; k < total; ++k) {
        const int64_t d = at(k) - mean;
        int32_t value;
        if (d > limit)
            value = 32767;
        else if (d < -limit)
            value = -32767;
        else if (limit == 0)
            value = static_cast<int32_t>(d);
        else
            value = static_cast<int32_t>(
                std::trunc(32767.0 / static_cast<double>(limit) * static_cast<double>(d)));
        out.WriteSample(0, value);
    }
    out.Close();
    if (device_) device_->Close();
}

// The page loads its pictures after the script that names them has run: the
// ones it shows stay while a new model is staged, or it finds them gone.
void TPhonView::CleanTempFolder(bool keepShown) {
    const std::string shown[] = {ModelGifName,    UserGifName,     MarkGifName,
                                 ProgressGifName, ChartGifName[0], ChartGifName[1]};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Folders.userTemp, error)) {
        if (!entry.is_regular_file(error)) continue;
        const std::string name = entry.path().filename().string();
        if (keepShown && std::find(std::begin(shown), std::end(shown), name) != std::end(shown)) continue;
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".wav" || extension == ".sf6" || extension == ".gif")
            std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace qrv
