// Helpers for the tests that play and record through GStreamer.
#pragma once

#include "audio/sample_source.h"
#include "test_support.h"

#include <glib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace qrv::test {

// A 22,050 Hz mono 16-bit tone of ms milliseconds.
inline std::string WriteTone(const TempFolder& folder, const std::string& name, int ms, double level = 8000) {
    TWavFileReceive out;
    out.Open(folder.File(name), 22050, 1, 2);
    int n = 22050 * ms / 1000;
    for (int i = 0; i < n; ++i)
        out.WriteSample(0, static_cast<int32_t>(level * std::sin(2 * M_PI * 440 * i / 22050.0)));
    out.Close();
    return folder.File(name);
}

// espeak-ng speaking text into a WAV file.
inline std::string Speak(const TempFolder& folder, const std::string& name, const std::string& text) {
    std::string path = folder.File(name);
    std::string command = "espeak-ng -w '" + path + "' '" + text + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// Runs the default main context for ms milliseconds or until done().
template <class Done>
bool RunMainLoop(int ms, Done done) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms)) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

inline double ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

inline std::vector<int16_t> ReadMono(const std::string& path) {
    int rate = 0;
    return ReadWavChannel(path, 0, rate);
}

inline double Rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

}  // namespace qrv::test
