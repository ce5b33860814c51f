// Whole-file coding and decoding: the C++ layer under the exported
// functions. Errors are exceptions here.
#pragma once

#include "audio/sample_source.h"
#include "codec/sf6_types.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace qrv {

// A file that holds no usable SF6 stream.
class ESF6Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CodingProgressFn = std::function<void(const TSF6CodingProgress&)>;

// How the coder chooses the bins it writes: by bands (TBandFiltr, what the
// program codes with), or the loudest ones (TFiltr, what earlier versions
// wrote; kept for comparisons).
enum class BinChoice { Bands, Loudest };
using DecodingProgressFn = std::function<void(TSF6DecodingProgress&)>;

// Codes every channel of an open source into the SF6 file.
void CodeSource(TSampleSource& source, const TSF6Params& params, const std::string& sf6Name,
                const CodingProgressFn& progress = nullptr, BinChoice choice = BinChoice::Bands);
// A WAV file (mono or stereo; integers of 8 to 32 bits or floats, in either header).
void EncodeWavFile(const TSF6Params& params, const std::string& wavName, const std::string& sf6Name,
                   const CodingProgressFn& progress = nullptr, BinChoice choice = BinChoice::Bands);
// Raw G.711 µ-law at 8,000 Hz.
void EncodeULawFile(const TSF6Params& params, const std::string& ulawName, const std::string& sf6Name,
                    const CodingProgressFn& progress = nullptr);

// Reads the header: fills params (the stream's fields) and format, and the
// progress record (zeroed, then the file size in bits). Throws ESF6Error.
void PrepareDecoding(TSF6Params& params, const std::string& sf6Name, TSF6Format& format,
                     TSF6DecodingProgress& progress);
// Decodes every frame into the receiver until the stream ends or the
// progress record's state becomes 3. False when the stream was cut short:
// what it held has been decoded.
bool DecodeInto(TSF6Params& params, const std::string& sf6Name, TSampleReceive& receiver,
                TSF6DecodingProgress& progress, const DecodingProgressFn& progressFn = nullptr);
// A 16-bit WAV file with the stream's rate and channels; false as DecodeInto.
bool DecodeToWavFile(TSF6Params& params, const std::string& sf6Name, const std::string& wavName,
                     const DecodingProgressFn& progress = nullptr);

// The parameter set the tools and the program code with by default.
TSF6Params DefaultParams();

}  // namespace qrv
