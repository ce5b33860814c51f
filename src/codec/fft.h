// The transform of the SF6 codec: levels (dB below 32,767) and phases of
// bins 0 ... N/2 - 1 from a frame of samples, and back.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qrv {

// 20 / ln 10 as the format rounds it.
constexpr double kDbFactor = 8.68589;

inline double AmplitudeFromDb(double reference, double level) {
    return reference * std::exp(-level / kDbFactor);
}
inline double DbFromAmplitude(double reference, double amplitude) {
    if (amplitude == 0) return 255;
    return -std::log(std::fabs(amplitude) / reference) * kDbFactor;
}
inline int64_t PowerOfTwo(int n) {
    return int64_t{1} << n;
}
inline double Log2(double x) {
    return std::log2(x);
}
// Nearest integer, ties to even (the default rounding mode).
inline double RoundEven(double x) {
    return std::nearbyint(x);
}
// round(log2(x)), for transform orders and field widths; 0 for x < 1.
int RoundedLog2(double x);

// Linear resampling from in.size() to out.size() values.
void Resample(const double* in, int inCount, double* out, int outCount);
void Resample(const int16_t* in, int inCount, double* out, int outCount);
void Resample(const int16_t* in, int inCount, int16_t* out, int outCount);

class TFFTObject {
public:
    explicit TFFTObject(int order);

    // count samples in; HalfSize phases and levels out.
    void Analyse(const int16_t* samples, int count, double* phases, double* levels);
    // binCount phases and levels in (bins beyond them are absent); count
    // samples out.
    void Synthesise(int16_t* samples, int count, const double* phases, const double* levels, int binCount);

    int Order;
    int Size;
    int HalfSize;
    std::vector<double> SinTable;
    std::vector<int16_t> BitReverse;  // as the format stores it; see bitReverse_ for N = 65,536
    std::vector<double> Re, Im;
    std::vector<int16_t> Output;

private:
    void Transform(bool forward);
    std::vector<int32_t> bitReverse_;
};

}  // namespace qrv
