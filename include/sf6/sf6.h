/*
 * SF6 compressed speech: the records shared by coders, decoders and the
 * programs that call them. All records are packed and little-endian.
 */
#ifndef SF6_SF6_H
#define SF6_SF6_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Coding parameters (40 bytes). The decoder overwrites Overlap, LevelBits,
 * PhaseBits, MaxPhases and LevelRange from the stream header. */
typedef struct TSF6Params {
    int32_t FrameLength;    /* samples per frame: a power of two from 16 to 2,048 */
    double Overlap;         /* overlap of consecutive frames, percent of FrameLength, 0 <= o < 100 */
    uint32_t LevelBits;     /* levels quantised to 2^LevelBits steps, 0 ... 15 */
    uint32_t PhaseBits;     /* bits per coded phase, 1 ... 15 */
    int32_t MaxPhases;      /* phases coded per frame at most, 0 ... 65,535 */
    int32_t LevelRange;     /* dB covered by the level steps and the bin filter's floor, 1 ... 255 */
    uint32_t RelativeRange; /* dB below the loudest band (per bin) under which bands are dropped */
    uint32_t MaxBins;       /* bins above bin 0 kept at most */
    uint32_t UpperCutoff;   /* Hz above which bins are dropped */
} TSF6Params;

/* Stream format (12 bytes). */
typedef struct TSF6Format {
    int32_t Channels;
    int32_t SampleRate;
    int32_t Reserved; /* not used by the codec */
} TSF6Format;

/* Coding progress (36 bytes), passed to the progress function of the file coders. */
typedef struct TSF6CodingProgress {
    int32_t SampleRate;
    int32_t Channels;
    int32_t BytesPerSample;
    int64_t TotalSamples; /* of all channels */
    int64_t CodedSamples; /* the sum of the window advances of all channels */
    int64_t BitsWritten;
} TSF6CodingProgress;

/* Decoding progress (41 bytes), zeroed before decoding. */
typedef struct TSF6DecodingProgress {
    uint8_t State; /* 3: stop; while playing 1 filling, 0 playing, 4 paused */
    int32_t SampleRate;
    int32_t Channels;
    uint8_t Zero[8];
    int64_t DecodedSamples; /* the sum of the lengths of all frames read, all channels */
    int64_t PlayedSamples;
    int64_t FileBits;
} TSF6DecodingProgress;

#define SF6_STATE_STOP 3

#pragma pack(pop)

/*
 * Callbacks. Every user value is passed back unchanged. A function pointer
 * whose value is below 65,536 (NULL among them) means "no function".
 */
typedef void (*SF6CodingProgressFn)(intptr_t user, const TSF6CodingProgress* progress);
/* May set progress->State to SF6_STATE_STOP (or, while playing, 4 to pause and 0 to resume). */
typedef void (*SF6DecodingProgressFn)(intptr_t user, TSF6DecodingProgress* progress);
/* Coded words, most significant bit first, stored little-endian; bits is a
 * multiple of 32 except for the last block. */
typedef void (*SF6BlockFn)(intptr_t user, const uint32_t* words, int32_t bits);
/* Decoded samples of one channel. */
typedef void (*SF6SampleFn)(intptr_t user, const int16_t* samples, int32_t count, int32_t channel);

/* Results. */
#define SF6_DONE 1              /* a file operation succeeded */
#define SF6_FAILED 0            /* WavToSF6 / ULawToSF6: any failure */
#define SF6_NO_FREE_HANDLE (-1) /* all 256 handles are in use */
#define SF6_BAD_HANDLE (-2)     /* not a handle of a running coder or decoder of that kind */
#define SF6_BAD_SIZE (-3)       /* the parameter record is not 40 bytes */
#define SF6_NOT_SUPPORTED (-3)  /* CodeMixedBlock */
#define SF6_FILE_NOT_FOUND (-4) /* an input file cannot be opened */
#define SF6_NOT_SF6 (-5)        /* the input holds no SF6 stream */
#define SF6_CANNOT_CREATE (-6)  /* the output file cannot be created or written */
#define SF6_NO_DEVICE (-7)      /* no sound output device */
#define SF6_BAD_PARAMS (-8)     /* parameters outside the ranges above, or a channel outside the format */
#define SF6_ERROR (-9)          /* any other failure */

#if defined(__GNUC__)
#define SF6_API __attribute__((visibility("default")))
#else
#define SF6_API
#endif

/* Decodes an SF6 file into a 16-bit WAV file with the stream's rate and
 * channels. params receives the stream's Overlap, LevelBits, PhaseBits,
 * MaxPhases and LevelRange. The WAV file takes its name only when complete;
 * a stream cut short gives what it holds. Returns SF6_DONE,
 * SF6_FILE_NOT_FOUND, SF6_NOT_SF6 (no "SF6" signature), SF6_CANNOT_CREATE or
 * SF6_ERROR. */
SF6_API int32_t SF6toWav(TSF6Params* params, const char* sf6Name, const char* wavName,
                         SF6DecodingProgressFn progress, intptr_t user);
/* Codes a mono or stereo 8- or 16-bit PCM WAV file. Returns SF6_DONE or SF6_FAILED. */
SF6_API int32_t WavToSF6(const TSF6Params* params, const char* wavName, const char* sf6Name,
                         SF6CodingProgressFn progress, intptr_t user);
/* Codes raw G.711 mu-law bytes (8,000 Hz mono). Returns SF6_DONE or SF6_FAILED. */
SF6_API int32_t ULawToSF6(const TSF6Params* params, const char* ulawName, const char* sf6Name,
                          SF6CodingProgressFn progress, intptr_t user);
/* Plays an SF6 file on the sound output and returns when playback has ended
 * or was stopped. Returns SF6_DONE or the errors of SF6toWav, SF6_NO_DEVICE. */
SF6_API int32_t PlaySF6File(TSF6Params* params, const char* sf6Name, SF6DecodingProgressFn progress,
                            intptr_t user);
/* While PlaySF6File plays: the interleaved sample frame being heard, with the
 * frames left in its buffer stored in *count; NULL and 0 otherwise. */
SF6_API const int16_t* ReadCurrentSoundFrame(int32_t* count);

/* Starts a coder that hands its stream to block in blocks of 8,160 bits.
 * paramsSize must be 40; params and format must stay valid until CodecDone.
 * Returns a handle 1 ... 256, SF6_NO_FREE_HANDLE, SF6_BAD_SIZE or SF6_BAD_PARAMS. */
SF6_API int32_t CodStart(SF6BlockFn block, intptr_t user, const TSF6Params* params, int32_t paramsSize,
                         const TSF6Format* format);
/* Starts a decoder that hands samples to sample; params and format are
 * filled from the stream header once it has arrived. Results as CodStart. */
SF6_API int32_t DecStart(SF6SampleFn sample, intptr_t user, TSF6Params* params, int32_t paramsSize,
                         TSF6Format* format);
/* Codes one frame of count samples of a channel; returns how far to advance
 * the input (count when it is shorter than FrameLength, else FrameLength
 * minus the overlap), 0 for count <= 0, SF6_BAD_HANDLE or SF6_BAD_PARAMS. */
SF6_API int32_t CodeChannelBlock(int32_t handle, const int16_t* samples, int32_t count, int32_t channel);
/* Not supported: SF6_NOT_SUPPORTED. */
SF6_API int32_t CodeMixedBlock(void);
/* Hands a block of the stream to a decoder; complete frames are decoded and
 * delivered before it returns. Returns bits, 0 for bits < 1, SF6_BAD_HANDLE,
 * or SF6_NOT_SF6 once the stream's header has arrived and is no SF6 header
 * (as SF6toWav says of such a file; nothing is delivered). */
SF6_API int32_t Decode(int32_t handle, const uint32_t* data, int32_t bits);
/* Ends a coder (its last block is sent) or a decoder (its last samples are
 * delivered). Returns 0 or SF6_BAD_HANDLE. */
SF6_API int32_t CodecDone(int32_t handle);

/* Fills params with the coding parameters of the preset nearest to kbps
 * (kbit/s of speech at 22,050 Hz; the lowest or highest preset outside their
 * span). The presets lie on the codec's best measured curve of quality
 * against rate. Returns SF6_DONE, or SF6_BAD_PARAMS for a NULL record or a
 * rate that is not a positive number. */
SF6_API int32_t SF6ParamsForBitrate(double kbps, TSF6Params* params);

#ifdef __cplusplus
}
#endif

#endif
