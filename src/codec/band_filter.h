// The coder's choice of bins: which bins of an analysed frame go into the
// stream, at which level steps, so that what the decoder makes of them sounds
// like the frame. It sits where TFiltr sits (analysis -> filter -> codec) and
// leaves the format alone: its frames are ordinary frames whose levels lie on
// the steps the codec quantises to.
//
// The spectrum up to the cutoff is cut into kBands bands of equal width on
// the mel scale, and each band's energy is measured through a Hann window (so
// that the leakage of one strong bin in the analysis does not count as energy
// of the bands beside it). A band is left out when it is quieter than
// LevelRange, more than RelativeRange dB below the loudest band (per bin),
// masked by its neighbours, or no louder than what their kept lines show in
// it through the window. Every other band gets its strongest bin, the least
// masked bands first; the rest of MaxBins go to the strongest bins of those
// bands. The bins a band keeps carry the band's whole energy (the energy of
// the bins it drops with it), and their steps are chosen so that the band's
// energy survives quantisation. Bin 0 is never kept.
#pragma once

#include "codec/analysis.h"
#include "codec/sf6_types.h"

#include <complex>
#include <vector>

namespace qrv {

class TBandFiltr {
public:
    static constexpr int kBands = 32;

    TBandFiltr(const TSF6Params& params, FrameOutput output, int channels, int sampleRate);
    void FilterFrame(int channel, TSF6Frame& frame);

    int32_t SampleRate;
    int32_t Channels;

private:
    // Bands for frames of this many bins and this bin spacing.
    void Layout(int bins, double hzPerBin);
    void ChooseBins(const TSF6Frame& frame);
    void Share();
    void Quantise();

    const TSF6Params& params_;
    FrameOutput output_;
    std::vector<double> spread_;  // masking of band m + d by band m, by d + kBands

    // layout
    int layoutBins_ = -1;
    double layoutHz_ = 0;
    int top_ = 0;                     // last bin below the cutoff
    std::vector<int> band_;           // band of each bin 1 ... top_
    std::vector<int> first_, width_;  // bins of each band

    // per frame
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> power_;   // of each bin
    std::vector<double> energy_;  // of each band, through the Hann window
    std::vector<double> masked_;  // masking threshold of each band
    std::vector<int> strongest_;  // bin of each band
    std::vector<int> order_;
    std::vector<char> kept_, heard_;
    std::vector<double> spill_;                // per band, working space
    std::vector<double> share_;                // power each kept bin is to carry
    std::vector<std::complex<double>> lines_;  // the kept bins with a phase, at their share
    std::vector<double> coherent_;             // per band
    std::vector<double> levels_;               // dB on the codec's steps, 512 for dropped bins
    std::vector<double> stepPower_;            // power of each level step
    double stepOf_ = 0;
};

}  // namespace qrv
