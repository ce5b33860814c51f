/*
 * Decodes an SF6 stream from its bytes to samples per channel, step by step and without the
 * codec's own classes. A single bit reader runs through the header, the block headers, the
 * occupancy trees and the phases, so the order of the reads is itself the format. The frames are
 * all parsed first; only then is each one rendered and blended with its predecessor on the same
 * channel. Running out of bits inside a frame drops that frame, keeps the earlier ones and sets
 * cutShort, while a header that is too short throws.
 */
#include "reference_decoder.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qrv::test {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 20 / ln 10 to five decimals. It scales every amplitude, so another precision could change
// rounded samples.
constexpr double kDb = 8.68589;

// Fields most significant bit first out of 32-bit little-endian words.
class Bits {
public:
    // Keeps a reference only: the bytes must outlive the reader.
    explicit Bits(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // False, and nothing consumed, when fewer than width bits are left.
    bool Take(int width, uint32_t& value) {
        // Trailing bytes that do not fill a word are left out: 10 bytes give 64 bits.
        const uint64_t total = bytes_.size() / 4 * 32;
        // A width of 0 succeeds with value 0, which the channel field of a mono stream relies on.
        if (at_ + static_cast<uint64_t>(width) > total) return false;
        value = 0;
        for (int i = 0; i < width; ++i, ++at_) {
            const uint64_t word = at_ / 32;
            // Bit 0 of the stream is bit 31 of the first word, so it sits in that word's fourth
            // byte.
            const int bit = 31 - static_cast<int>(at_ % 32);
            const uint32_t w = static_cast<uint32_t>(bytes_[word * 4]) |
                               static_cast<uint32_t>(bytes_[word * 4 + 1]) << 8 |
                               static_cast<uint32_t>(bytes_[word * 4 + 2]) << 16 |
                               static_cast<uint32_t>(bytes_[word * 4 + 3]) << 24;
            value = value << 1 | ((w >> bit) & 1);
        }
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t at_ = 0;
};

// A block of bins k0 to k1 by level steps q0 to q1, all bounds inclusive.
struct Rect {
    int k0, k1, q0, q1;
};

// The occupancy tree of one frame: children step half by step half, inside
// each bin half by bin half; a side of one is not cut.
class Tree {
public:
    Tree(Bits& bits, int steps, double range, ReferenceFrame& frame)
        : bits_(bits), steps_(steps), range_(range), frame_(frame), count_(static_cast<size_t>(steps), 0) {}

    // Reads the flags of all children before going down into any of them, then descends in the
    // same order. Both loops must stay apart, or the bits would be taken in the wrong order.
    bool Node(const Rect& r) {
        std::vector<Rect> children;
        const int nb = r.k1 - r.k0 + 1, ns = r.q1 - r.q0 + 1;
        // With an odd side the second half is the larger: 5 bins split into 2 and 3.
        const int hb = nb / 2 > 0 ? nb / 2 : 1, hs = ns / 2 > 0 ? ns / 2 : 1;
        std::vector<std::pair<int, int>> binHalves{{r.k0, nb > 1 ? r.k0 + hb - 1 : r.k1}};
        if (nb > 1) binHalves.push_back({r.k0 + hb, r.k1});
        std::vector<std::pair<int, int>> stepHalves{{r.q0, ns > 1 ? r.q0 + hs - 1 : r.q1}};
        if (ns > 1) stepHalves.push_back({r.q0 + hs, r.q1});
        // Lower steps come first, and lower bins within them. That makes four children, two when
        // one side is a single unit, and one when the root is already a single cell.
        for (const auto& s : stepHalves)
            for (const auto& b : binHalves) children.push_back({b.first, b.second, s.first, s.second});
        std::vector<uint32_t> flags(children.size());
        for (uint32_t& flag : flags)
            if (!bits_.Take(1, flag)) return false;
        for (size_t i = 0; i < children.size(); ++i) {
            const Rect& c = children[i];
            // For a single cell the flag itself says whether the bin is present. For a larger
            // block a clear flag settles the whole area with no further bits.
            if (c.k0 == c.k1 && c.q0 == c.q1) {
                if (!flags[i]) continue;
                ++count_[static_cast<size_t>(c.q0)];
                // Steps count down from full scale: step 8 of 16 with a range of 60 is 30 dB.
                frame_.levels[static_cast<size_t>(c.k0)] = static_cast<double>(c.q0) / steps_ * range_;
                cells_.push_back({c.k0, c.q0});
            } else if (flags[i] && !Node(c)) {
                return false;
            }
        }
        return true;
    }
    const std::vector<int>& StepCount() const { return count_; }
    // The step of a present bin, -1 for an absent one.
    int StepOf(int bin) const {
        for (const auto& [k, q] : cells_)
            if (k == bin) return q;
        return -1;
    }

private:
    Bits& bits_;
    int steps_;
    double range_;
    ReferenceFrame& frame_;
    std::vector<int> count_;
    std::vector<std::pair<int, int>> cells_;
};

// Reads the tree and then the phases of the present bins. False means the bits ran out.
bool SpectralData(Bits& bits, const ReferenceStream& s, ReferenceFrame& frame) {
    const int bins = s.lastBin + 1, steps = 1 << s.levelBits;
    // At 512 dB down an amplitude is about 1e-21, so absent bins add nothing audible; bins without
    // a coded phase keep pi / 2.
    frame.levels.assign(static_cast<size_t>(bins), 512);
    frame.phases.assign(static_cast<size_t>(bins), kPi / 2);
    Tree tree(bits, steps, std::abs(s.levelRange), frame);
    if (!tree.Node({0, bins - 1, 0, steps - 1})) return false;
    int read = 0;
    // Phases come in order of step, loudest first, then by bin. When maxPhases is reached, it is
    // therefore the quietest bins that go without.
    for (int q = 0; q < steps; ++q) {
        if (tree.StepCount()[static_cast<size_t>(q)] == 0) continue;
        for (int k = 0; k < bins; ++k) {
            if (read >= s.maxPhases) return true;
            if (tree.StepOf(k) != q) continue;
            // Bin 0 has only a sign, so one bit: 0 stays phase 0, and 1 comes out as 2 pi and is
            // turned into pi below.
            const int width = k == 0 ? 1 : s.phaseBits;
            uint32_t v = 0;
            if (!bits.Take(width, v)) return false;
            // The highest code is a full turn: with 4 bits the codes lie 24 degrees apart and 15
            // means the same angle as 0.
            double phi = static_cast<double>(v) / ((1u << width) - 1) * 2 * kPi;
            if (k == 0 && std::fabs(phi - 2 * kPi) < 0.001) phi = kPi;
            frame.phases[static_cast<size_t>(k)] = phi;
            ++read;
        }
    }
    return true;
}

// Rounds to the nearest power, up or down: 300 gives 8. Values below 1 give 0.
int Log2Rounded(double x) {
    return x < 1 ? 0 : static_cast<int>(std::nearbyint(std::log2(x)));
}

// The inverse transform of one frame: N = 2^order points, then stretched or
// squeezed linearly to the frame's length.
std::vector<int16_t> Render(const ReferenceFrame& frame) {
    const int length = frame.length;
    std::vector<int16_t> out(static_cast<size_t>(length > 0 ? length : 0), 0);
    if (frame.kind == 0 || length <= 0) return out;
    // A length of 300 is rendered with 256 points and stretched afterwards.
    int order = Log2Rounded(length);
    order = order < 4 ? 4 : order > 16 ? 16 : order;
    const int n = 1 << order;
    std::vector<double> table(static_cast<size_t>(n));
    // One full sine cycle; cosines are read from it a quarter cycle further on.
    for (int i = 0; i < n; ++i) table[static_cast<size_t>(i)] = std::sin(2 * kPi * i / n);
    std::vector<double> re(static_cast<size_t>(n), 0), im(static_cast<size_t>(n), 0);
    for (int i = 0; i < n / 2; ++i) {
        const bool present = i < static_cast<int>(frame.levels.size());
        const double a = present ? 32767 * std::exp(-frame.levels[static_cast<size_t>(i)] / kDb) : 0;
        const double phi = present ? frame.phases[static_cast<size_t>(i)] : 0;
        re[static_cast<size_t>(i)] = a * std::cos(phi);
        im[static_cast<size_t>(i)] = a * std::sin(phi);
        // The mirrored half is the complex conjugate, which makes the result real. Bin 0 has no
        // mirror.
        if (i >= 1) {
            re[static_cast<size_t>(n - i)] = re[static_cast<size_t>(i)];
            im[static_cast<size_t>(n - i)] = -im[static_cast<size_t>(i)];
        }
    }
    re[static_cast<size_t>(n / 2)] = im[static_cast<size_t>(n / 2)] = 0;
    // Decimation in frequency, inverse direction.
    for (int s = 0; s < order; ++s) {
        // Each stage halves the butterflies' span and doubles the groups. The results end up in
        // bit-reversed order.
        const int groups = 1 << s, half = n >> (s + 1);
        for (int j = 0; j < groups; ++j) {
            for (int k = 0; k < half; ++k) {
                const size_t p = static_cast<size_t>(2 * half * j + k), q = p + static_cast<size_t>(half);
                const double r1 = re[p], i1 = im[p], r2 = re[q], i2 = im[q];
                re[p] = r1 + r2;
                im[p] = i1 + i2;
                re[q] = r1 - r2;
                im[q] = i1 - i2;
            }
            // Starts at 1 because the factor for k = 0 is one.
            for (int k = 1; k < half; ++k) {
                const size_t q = static_cast<size_t>(2 * half * j + half + k);
                const int t = groups * k;
                const double sn = table[static_cast<size_t>(t)],
                             cs = table[static_cast<size_t>((t + n / 4) % n)];
                // Both old values are saved, as im[q] still needs re[q] from before the change.
                const double r = re[q], i = im[q];
                re[q] = r * cs + i * sn;
                im[q] = i * cs - r * sn;
            }
        }
    }
    std::vector<int16_t> time(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Undoes the bit-reversed order: with 16 points, sample 1 is found at index 8.
        int rev = 0;
        for (int b = 0; b < order; ++b) rev |= ((i >> b) & 1) << (order - 1 - b);
        const double a = re[static_cast<size_t>(rev)], b = im[static_cast<size_t>(rev)];
        double v;
        // Takes the magnitude with the sign of the real part: -3 and 4 give -5. The imaginary part
        // can be more than rounding noise, since a bin 0 without a coded phase stands at pi / 2.
        if (b != 0) {
            v = std::nearbyint(std::sqrt(a * a + b * b));
            if (a < 0) v = -v;
        } else {
            v = std::nearbyint(a);
        }
        // The limits are symmetric, so -32768 does not occur.
        v = v > 32767 ? 32767 : v < -32767 ? -32767 : v;
        time[static_cast<size_t>(i)] = static_cast<int16_t>(v);
    }
    if (n == length) return time;
    out[0] = time[0];
    // Must come before the division by length - 1 below.
    if (length == 1) return out;
    out[static_cast<size_t>(length - 1)] = time[static_cast<size_t>(n - 1)];
    // The end samples map onto each other: 256 points to 300 samples steps by 255 / 299, about
    // 0.853. Inner positions stay below n - 1, so j + 1 is in range.
    const double r = static_cast<double>(n - 1) / (length - 1);
    for (int i = 1; i < length - 1; ++i) {
        const double x = i * r;
        const int j = static_cast<int>(x);
        const double f = x - j;
        const double a = time[static_cast<size_t>(j)], b = time[static_cast<size_t>(j + 1)];
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::nearbyint(a + (b - a) * f));
    }
    return out;
}

}  // namespace

ReferenceStream ReferenceDecode(const std::vector<uint8_t>& bytes) {
    ReferenceStream s;
    Bits bits(bytes);
    uint32_t magic, rate, lastBin, channels, overlap, maxPhases, phaseBits, levelBits, levelRange;
    // The short-circuit keeps the fields in stream order, 120 bits in total.
    if (!bits.Take(32, magic) || !bits.Take(16, rate) || !bits.Take(16, lastBin) || !bits.Take(8, channels) ||
        !bits.Take(16, overlap) || !bits.Take(16, maxPhases) || !bits.Take(4, phaseBits) ||
        !bits.Take(4, levelBits) || !bits.Take(8, levelRange))
        throw std::runtime_error("too short for an SF6 header");
    s.sampleRate = static_cast<int>(rate);
    s.channels = static_cast<int>(channels);
    s.lastBin = static_cast<int>(lastBin);
    // Stored in hundredths of a percent: 1250 is 12.5 percent.
    s.overlap = overlap / 100.0;
    s.maxPhases = static_cast<int>(maxPhases);
    s.phaseBits = static_cast<int>(phaseBits);
    s.levelBits = static_cast<int>(levelBits);
    s.levelRange = static_cast<int>(levelRange);
    // Two channels take one bit, three take two, and mono takes none.
    const int channelBits = s.channels > 1 ? Log2Rounded(s.channels) : 0;

    for (;;) {
        uint32_t channel = 0, code = 0, count = 0;
        // Too few bits for a block header is a normal end, not a cut.
        if (!bits.Take(channelBits, channel) || !bits.Take(2, code) || !bits.Take(6, count)) break;
        // Zero bits left over in the last word read as a count of 0 and stop the loop here.
        if (count == 0 || code == 2) break;
        const int kind = code == 0 ? 0 : code == 1 ? 1 : 2;
        bool ok = true;
        // One block header can serve up to 63 frames.
        for (uint32_t item = 0; item < count && ok; ++item) {
            ReferenceFrame frame;
            frame.channel = static_cast<int>(channel);
            frame.kind = kind;
            uint32_t length = 0;
            // Silent frames have 16 bits for their length, up to 65535 samples; the others have
            // 12, up to 4095.
            ok = bits.Take(kind == 0 ? 16 : 12, length);
            frame.length = static_cast<int>(length);
            if (ok && kind != 0) ok = SpectralData(bits, s, frame);
            if (ok) s.frames.push_back(std::move(frame));
        }
        if (!ok) {
            s.cutShort = true;
            break;
        }
    }

    // Per channel: render, blend each block's head with the tail of the one
    // before, hand on all but the last.
    s.samples.resize(static_cast<size_t>(s.channels));
    // The latest block of each channel waits here, because its tail can only be finished once the
    // next one is known.
    std::vector<std::vector<int16_t>> held(static_cast<size_t>(s.channels));
    std::vector<bool> holding(static_cast<size_t>(s.channels), false);
    for (const ReferenceFrame& frame : s.frames) {
        // The channel field can hold more than the channel count, such as 3 when there are three
        // channels.
        if (frame.channel >= s.channels) continue;
        const size_t c = static_cast<size_t>(frame.channel);
        std::vector<int16_t> block = Render(frame);
        if (holding[c]) {
            std::vector<int16_t>& previous = held[c];
            // The overlap follows the earlier block's length: 512 samples at 12.5 percent share
            // 64. It is then capped to what both blocks hold.
            int o = static_cast<int>(std::nearbyint(previous.size() * s.overlap / 100));
            if (o > static_cast<int>(previous.size())) o = static_cast<int>(previous.size());
            if (o > static_cast<int>(block.size())) o = static_cast<int>(block.size());
            for (int i = 0; i < o; ++i) {
                // Fades from the old block alone at the first shared sample to the new one alone
                // at the last. A single shared sample keeps the old value.
                const double w = o > 1 ? static_cast<double>(i) / (o - 1) : 0;
                const double mixed =
                    w * block[static_cast<size_t>(i)] +
                    (1 - w) * previous[previous.size() - static_cast<size_t>(o) + static_cast<size_t>(i)];
                block[static_cast<size_t>(i)] = static_cast<int16_t>(std::nearbyint(mixed));
            }
            // The shared part now lives in the new block, so it is cut here to avoid sending it
            // twice: 448 of 512 samples go out.
            previous.resize(previous.size() - static_cast<size_t>(o));
            s.samples[c].insert(s.samples[c].end(), previous.begin(), previous.end());
        }
        held[c] = std::move(block);
        holding[c] = true;
    }
    // A last block has no successor to blend with and goes out whole.
    for (size_t c = 0; c < held.size(); ++c)
        s.samples[c].insert(s.samples[c].end(), held[c].begin(), held[c].end());
    return s;
}

ReferenceStream ReferenceDecodeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReferenceDecode(bytes);
}

}  // namespace qrv::test
