/*
 * The scoring library's interface: the wave images and segment records it
 * shares with the program, and its six entry points. The library lives in
 * the folder "Valuation" as libvaluation.so and is loaded at run time.
 */
#ifndef VALUATION_VALUATION_H
#define VALUATION_VALUATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The format of a wave image's file. */
typedef struct TWaveFmt {
    uint32_t DataSize;
    uint32_t DataOffset;
    uint16_t Channels;
    uint16_t BitsPerSample;
    uint32_t SampleRate;
    uint16_t BytesPerSample;
} TWaveFmt;

/* One channel of sound as doubles in the 16-bit scale. In the part waves
 * handed to ValuationVowel only SampleCount and Samples are filled. */
typedef struct TWave {
    int32_t SampleCount;
    double* Samples;
    TWaveFmt Fmt;
    void* Buffer; /* unused */
} TWave;

/* One segment of the model sound: 1,048 bytes, the layout fixed. */
typedef struct VowelTag {
    uint32_t Label;       /*    0: the program's handle of the label; the library never reads it */
    uint8_t SoundTypeTag; /*    4: sound type 0 ... 4 */
    uint8_t Unused[3];
    int32_t Reserved8;    /*    8 */
    int32_t Reserved12;   /*   12 */
    int32_t Reserved16;   /*   16 */
    int32_t MarkX;        /*   20 */
    int32_t StartX;       /*   24 */
    int32_t EndX;         /*   28 */
    double MarkMs;        /*   32 */
    double SegStartMs;    /*   40: ms from the start of the model */
    double SegEndMs;      /*   48 */
    int32_t Reserved56;   /*   56 */
    int32_t Mark;         /*   60: -1 not valued, -2 nothing to value, 0 ... 10 */
    int32_t RowCount;     /*   64: rows filled, up to 20 */
    int32_t Reserved68;   /*   68 */
    double Pairs[20][2];  /*   72: model and user value per row, 0 ... 1 */
    double Own[40];       /*  392: the library's own use */
    double RangeFrom[20]; /*  712: what each row measures (Hz) */
    double RangeTo[20];   /*  872 */
    uint8_t Reserved1032[16];
} VowelTag;

#define VALUATION_NO_VOICE (-2)
#define VALUATION_NOT_VALUED (-1)

#if defined(__GNUC__)
#define VALUATION_API __attribute__((visibility("default")))
#else
#define VALUATION_API
#endif

/* Marks a segment: model and user are the cut parts; fills Mark, RowCount,
 * Pairs, RangeFrom and RangeTo of tag. Returns the mark. */
VALUATION_API int32_t ValuationVowel(const TWave* model, const TWave* user, VowelTag* tag);
/* Reads the library's settings from Filters.xml (UTF-8 path); a missing or
 * broken file leaves the defaults and says so once on standard error. */
VALUATION_API void LoadFilters(const char* fileName);
/* Sets *userOffset to the millisecond position in the user's recording
 * where the comparison window starts. */
VALUATION_API void PrepareData(const TWave* model, const TWave* user, int32_t soundType, int32_t* userOffset);
/* The library's own window (mainWindow and options are the program's). */
VALUATION_API void ShowForm(void* mainWindow, void* options);
/* Called at the start of every valuation with both whole waves and the
 * segment list; the library aligns the recording to the model here. */
VALUATION_API void FillDebugForm(const TWave* model, const TWave* user, VowelTag* vowels, int32_t count,
                                 int32_t userOffset, double modelDurationMs);
/* The common mark of the list, -1 when no segment was valued. */
VALUATION_API int32_t MarkCommon(const VowelTag* vowels, int32_t count);

/*
 * Optional entry points (a program looks them up with dlsym and does
 * without them): what the library knows of the two speakers' voices, so
 * that a learner's vowel is compared with the model's in each one's own
 * vowel space, whatever the length of his vocal tract or the make of his
 * voice.
 */

/* One vowel of a speaker: the formants of the frames measured of it. */
typedef struct TSpeakerVowel {
    char Label[16];    /* UTF-8, zero-terminated: the segment's label; "*" for voice found without labels */
    double Frames;     /* how many frames were measured (the vowel's weight) */
    double Mean[3];    /* F1, F2, F3 in Hz; 0 where none was found */
    double Spread[3];  /* their standard deviations within the vowel, Hz */
    double DurationMs; /* the vowel's mean length */
} TSpeakerVowel;

#define VALUATION_SPEAKER_VOWELS 32

/* A speaker's statistics. The program keeps them and hands them back; the
 * library checks Size and every value before it uses them. */
typedef struct TSpeakerStats {
    uint32_t Size;       /* sizeof(TSpeakerStats): the layout */
    uint32_t VowelCount; /* entries of Vowels in use */
    uint32_t Recordings; /* recordings measured */
    uint32_t Reserved;
    double CeilingHz; /* the prediction ceiling that suits the voice, 0: nothing measured */
    double PitchHz;   /* median pitch of the vowels */
    TSpeakerVowel Vowels[VALUATION_SPEAKER_VOWELS];
} TSpeakerStats;

/* One recording of a speaker for SpeakerStatistics. With Model, Wave is
 * aligned with that wave and each of Model's segments marks the vowel of
 * Wave that says it; without Model the segments are Wave's own; without
 * segments (SegmentCount 0) the stretches of voice are found in Wave. */
typedef struct TSpeakerRecording {
    const TWave* Wave;
    const TWave* Model;
    const VowelTag* Segments;
    const char* const* Labels; /* one per segment, UTF-8 */
    int32_t SegmentCount;
} TSpeakerRecording;

/* Measures a speaker from his recordings into *stats (Size set). Returns
 * the number of vowels measured, 0 when nothing could be (stats then empty). */
VALUATION_API int32_t SpeakerStatistics(const TSpeakerRecording* recordings, int32_t count,
                                        TSpeakerStats* stats);
/* Adds to the learner's statistics his vowels of the last valuation
 * (FillDebugForm's recording) whose mark is at least minimumMark; labels
 * are the segments' labels. Returns the number of vowels added. */
VALUATION_API int32_t AddValuedVowels(TSpeakerStats* learner, const VowelTag* segments,
                                      const char* const* labels, int32_t count, int32_t minimumMark);
/* The statistics the next valuations use (copied). NULL, or statistics that
 * do not hold (wrong Size, values out of range): what is known of voices in
 * general, as before a calibration. Returns 1 for each of the two taken, so
 * 0 ... 3: bit 0 the model's, bit 1 the learner's. */
VALUATION_API int32_t UseSpeakers(const TSpeakerStats* model, const TSpeakerStats* learner);

/* Where the alignment of the last FillDebugForm puts the learner's sound of
 * a model segment: *fromMs and *toMs in his recording. Returns 0 when it
 * puts it nowhere (no speech found in either). */
VALUATION_API int32_t AlignedSegment(const VowelTag* tag, double* fromMs, double* toMs);

/* What was measured of a valued segment: each speaker's F1 and F2 in his
 * own vowel space (z-scores, at the vowel's middle) and the vowel's length. */
typedef struct TVowelMeasures {
    double ModelZ[2], LearnerZ[2];
    double ModelHz[2], LearnerHz[2];
    double ModelMs, LearnerMs;
} TVowelMeasures;
/* Fills *measures from a segment that ValuationVowel valued; 0 when it
 * holds no measurement (not valued, or no formants found). */
VALUATION_API int32_t VowelMeasures(const VowelTag* tag, TVowelMeasures* measures);

/* One vowel of the model speaker in the vowel space of a comparison. */
typedef struct TVowelPoint {
    char Label[16];    /* UTF-8, zero-terminated: the vowel's label */
    double Z[2];       /* F1, F2: the mean of its frames, z-scores as ModelZ */
    double SpreadZ[2]; /* the standard deviation of its frames, in the same units */
    double DurationMs; /* its mean length */
    double Frames;     /* how many frames were measured of it */
} TVowelPoint;

/* What the last FillDebugForm compared in: the model speaker's vowels in
 * the vowel space that VowelMeasures' ModelZ are in, the length of each
 * utterance's speech (the word, from its first sound to its last), which a
 * vowel's length is judged against, and how far apart the two speakers say
 * the same vowels. */
typedef struct TVowelSpace {
    uint32_t Size;       /* sizeof(TVowelSpace): the layout; set by the caller */
    uint32_t VowelCount; /* entries of Vowels filled; 0 without the model's statistics */
    double ModelSpeechMs, LearnerSpeechMs;
    double Mismatch; /* RMS distance of the vowels both have said, z; -1: not known (no calibration) */
    TVowelPoint Vowels[VALUATION_SPEAKER_VOWELS];
} TVowelSpace;
/* Fills *space (its Size set by the caller; another Size is refused).
 * Returns 1 when the last FillDebugForm found speech in both utterances,
 * otherwise 0 with nothing filled but Size. */
VALUATION_API int32_t VowelSpace(TVowelSpace* space);

/* The judgement behind a valued segment's mark, for a chart and advice
 * that agree with it: *distance, how far the learner's vowel is from the
 * model's (in the units of VowelMeasures' z-scores, with all the mark
 * weighs), and *fineDistance, the distance up to which a vowel gets the mark
 * of a right one (7 or more). Returns 0 when the segment holds none (not
 * valued, or no formants measured). */
VALUATION_API int32_t VowelJudgement(const VowelTag* tag, double* distance, double* fineDistance);

/* The model word's spelling (UTF-8; NULL: none), for the valuations that
 * follow: an acoustic model of many speakers then finds the learner's
 * vowels by the word's phones and says how well each fits. Returns 1 when
 * the word's phones are known, 0 when the word is not, -1 when the acoustic
 * model is not installed (the vowels are then found by the alignment of
 * the two recordings alone). */
VALUATION_API int32_t UseWord(const char* word);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(VowelTag) == 1048);
static_assert(offsetof(VowelTag, Label) == 0);
static_assert(offsetof(VowelTag, SoundTypeTag) == 4);
static_assert(offsetof(VowelTag, Reserved8) == 8);
static_assert(offsetof(VowelTag, Reserved12) == 12);
static_assert(offsetof(VowelTag, Reserved16) == 16);
static_assert(offsetof(VowelTag, MarkX) == 20);
static_assert(offsetof(VowelTag, StartX) == 24);
static_assert(offsetof(VowelTag, EndX) == 28);
static_assert(offsetof(VowelTag, MarkMs) == 32);
static_assert(offsetof(VowelTag, SegStartMs) == 40);
static_assert(offsetof(VowelTag, SegEndMs) == 48);
static_assert(offsetof(VowelTag, Reserved56) == 56);
static_assert(offsetof(VowelTag, Mark) == 60);
static_assert(offsetof(VowelTag, RowCount) == 64);
static_assert(offsetof(VowelTag, Reserved68) == 68);
static_assert(offsetof(VowelTag, Pairs) == 72);
static_assert(offsetof(VowelTag, Own) == 392);
static_assert(offsetof(VowelTag, RangeFrom) == 712);
static_assert(offsetof(VowelTag, RangeTo) == 872);
static_assert(offsetof(VowelTag, Reserved1032) == 1032);
#endif

#endif
