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
    uint32_t RelativeRange; /* dB below the strongest bin under which bins are dropped */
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

#ifdef __cplusplus
}
#endif

#endif
