/*
 * Turns a frame of samples into levels and phases and back. Analysis stretches the samples
 * linearly to the transform size, runs the transform and reads the lower half of the result as dB
 * and radians. Synthesis builds a full spectrum from those bins and their mirror images,
 * transforms it back and resamples to the length asked for. Both directions work in the object's
 * own Re and Im, so a call overwrites what the last one left there and one object cannot serve two
 * threads at once.
 */
#include "codec/fft.h"

#include <algorithm>

namespace qrv {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The limits are applied before the cast because converting a double outside the int16 range is
// undefined.
int16_t ClampRound16(double value) {
    double r = RoundEven(value);
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    return static_cast<int16_t>(r);
}

// End points map to end points, so the step is (inCount - 1) / (outCount - 1). From 3 values to 5
// it is 2/4 = 0.5, and out[1] lies midway between in[0] and in[1].
template <class In, class Out, class Store>
void ResampleImpl(const In* in, int inCount, Out* out, int outCount, Store store) {
    if (outCount <= 0) return;
    if (inCount <= 0) {
        std::fill(out, out + outCount, Out{});
        return;
    }
    if (inCount == outCount) {
        for (int i = 0; i < outCount; ++i) out[i] = store(static_cast<double>(in[i]));
        return;
    }
    out[0] = store(static_cast<double>(in[0]));
    // This return also keeps the division below from having a zero divisor.
    if (outCount == 1) return;
    out[outCount - 1] = store(static_cast<double>(in[inCount - 1]));
    double r = static_cast<double>(inCount - 1) / static_cast<double>(outCount - 1);
    for (int i = 1; i < outCount - 1; ++i) {
        double x = i * r;
        int j = static_cast<int>(x);
        double f = x - j;
        double a = in[j];
        // With a single input value there is no right-hand neighbour, so that value is repeated.
        double b = j + 1 < inCount ? static_cast<double>(in[j + 1]) : a;
        out[i] = store(a + (b - a) * f);
    }
}
}  // namespace

int RoundedLog2(double x) {
    // Written as a negation so that NaN gives 0 too.
    if (!(x >= 1)) return 0;
    return static_cast<int>(RoundEven(std::log2(x)));
}

void Resample(const double* in, int inCount, double* out, int outCount) {
    ResampleImpl(in, inCount, out, outCount, [](double v) { return v; });
}
void Resample(const int16_t* in, int inCount, double* out, int outCount) {
    ResampleImpl(in, inCount, out, outCount, [](double v) { return v; });
}
void Resample(const int16_t* in, int inCount, int16_t* out, int outCount) {
    ResampleImpl(in, inCount, out, outCount, ClampRound16);
}

TFFTObject::TFFTObject(int order) : Order(std::clamp(order, 4, 16)) {
    Size = 1 << Order;
    HalfSize = Size / 2;
    SinTable.resize(static_cast<size_t>(Size));
    // One full period, so a cosine is the entry a quarter of the table further on.
    for (int i = 0; i < Size; ++i) SinTable[static_cast<size_t>(i)] = std::sin(2 * kPi * i / Size);
    bitReverse_.resize(static_cast<size_t>(Size));
    BitReverse.resize(static_cast<size_t>(Size));
    for (int i = 0; i < Size; ++i) {
        // Mirrors the Order low bits: at Order 4, i = 3 (0011) gives 12 (1100).
        int r = 0;
        for (int b = 0; b < Order; ++b)
            if (i & (1 << b)) r |= 1 << (Order - 1 - b);
        bitReverse_[static_cast<size_t>(i)] = r;
        BitReverse[static_cast<size_t>(i)] = static_cast<int16_t>(r);
    }
    Re.assign(static_cast<size_t>(Size), 0);
    Im.assign(static_cast<size_t>(Size), 0);
    Output.assign(static_cast<size_t>(Size), 0);
}

// Radix-2 decimation in frequency, natural order in, bit-reversed order out.
// Forward: X[k] = (1/N) sum x[n] e^(+2 pi i nk/N); inverse: the sum with
// e^(-2 pi i nk/N) and no scaling.
void TFFTObject::Transform(bool forward) {
    const int n = Size;
    const int quarter = n / 4;
    double* re = Re.data();
    double* im = Im.data();
    for (int s = 0; s < Order; ++s) {
        const int groups = 1 << s;
        const int d = n >> (s + 1);
        for (int j = 0; j < groups; ++j) {
            const int base = 2 * d * j;
            for (int k = 0; k < d; ++k) {
                const int p = base + k, q = p + d;
                double sr = re[p] + re[q], si = im[p] + im[q];
                double dr = re[p] - re[q], di = im[p] - im[q];
                if (forward) {
                    // Halving in each of the Order stages yields the 1/N of the forward direction.
                    sr /= 2;
                    si /= 2;
                    dr /= 2;
                    di /= 2;
                }
                re[p] = sr;
                im[p] = si;
                re[q] = dr;
                im[q] = di;
            }
            // For k = 0 the factor is 1, so the loop starts at 1.
            for (int k = 1; k < d; ++k) {
                const int q = base + d + k;
                // The angle 2 pi k / (2d) in table steps, since 2d = n / groups. With n = 16,
                // groups = 2 and k = 1 the index is 2, which is pi/4.
                const int index = (groups * k) % n;
                const double sine = SinTable[static_cast<size_t>(index)];
                const double cosine = SinTable[static_cast<size_t>((index + quarter) % n)];
                const double sign = forward ? 1.0 : -1.0;
                const double wr = cosine, wi = sign * sine;
                const double xr = re[q], xi = im[q];
                re[q] = xr * wr - xi * wi;
                im[q] = xr * wi + xi * wr;
            }
        }
    }
}

void TFFTObject::Analyse(const int16_t* samples, int count, double* phases, double* levels) {
    Resample(samples, count, Re.data(), Size);
    std::fill(Im.begin(), Im.end(), 0.0);
    Transform(true);
    for (int i = 0; i < HalfSize; ++i) {
        const int k = bitReverse_[static_cast<size_t>(i)];
        const double a = Re[static_cast<size_t>(k)], b = Im[static_cast<size_t>(k)];
        // A sine's amplitude is split between a bin and its mirror image, so one at full scale
        // that fits a bin reads about 6 dB, not 0.
        levels[i] = DbFromAmplitude(32767, std::sqrt(a * a + b * b));
        double phase;
        if (std::fabs(a) > 0) {
            // atan covers only half a turn; the corrections bring the phase into 0 to 2 pi. For a
            // = b = -1 it gives pi/4, and adding pi makes 5 pi/4.
            phase = std::atan(b / a);
            if (b < 0 && a > 0) phase += 2 * kPi;
            if (a < 0) phase += kPi;
        } else {
            phase = b > 0 ? kPi / 2 : b < 0 ? 3 * kPi / 2 : 0;
        }
        phases[i] = phase;
    }
}

void TFFTObject::Synthesise(int16_t* samples, int count, const double* phases, const double* levels,
                            int binCount) {
    // The loop below fills neither side of the middle bin, which would otherwise keep a value from
    // an earlier call.
    Re[static_cast<size_t>(HalfSize)] = 0;
    Im[static_cast<size_t>(HalfSize)] = 0;
    for (int i = 0; i < HalfSize; ++i) {
        double amplitude = i < binCount ? AmplitudeFromDb(32767, levels[i]) : 0;
        double phase = i < binCount ? phases[i] : 0;
        Re[static_cast<size_t>(i)] = amplitude * std::cos(phase);
        Im[static_cast<size_t>(i)] = amplitude * std::sin(phase);
        // Conjugate mirror bins make the result real. Bin 0 has no partner: Size - 0 lies past the
        // end.
        if (i >= 1) {
            Re[static_cast<size_t>(Size - i)] = Re[static_cast<size_t>(i)];
            Im[static_cast<size_t>(Size - i)] = -Im[static_cast<size_t>(i)];
        }
    }
    Transform(false);
    for (int i = 0; i < Size; ++i) {
        const int k = bitReverse_[static_cast<size_t>(i)];
        const double a = Re[static_cast<size_t>(k)], b = Im[static_cast<size_t>(k)];
        // When an imaginary part remains, the magnitude is used with the sign of the real part: a
        // = -3, b = 4 gives -5.
        double value = b != 0 ? RoundEven(std::sqrt(a * a + b * b)) : RoundEven(a);
        if (b != 0 && a < 0) value = -value;
        value = std::clamp(value, -32767.0, 32767.0);
        Output[static_cast<size_t>(i)] = static_cast<int16_t>(value);
    }
    Resample(Output.data(), Size, samples, count);
}

}  // namespace qrv
