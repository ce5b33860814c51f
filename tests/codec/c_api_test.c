/* A C program that knows only sf6.h: codes a tone through the handle
 * functions, decodes the blocks again and checks what comes back. */
#include <sf6/sf6.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Collects the coded stream. bits is both the total so far and the place where the next block
   goes. */
typedef struct {
    uint32_t words[1 << 16];
    int64_t bits;
    int blocks;
} Stream;

/* The copy rounds up to whole words, so a block of 33 bits takes two, while the total grows by the
   exact 33. */
static void OnBlock(intptr_t user, const uint32_t* words, int32_t bits) {
    Stream* s = (Stream*)user;
    /* every block but the last is a whole number of words */
    memcpy((char*)s->words + s->bits / 8, words, (size_t)((bits + 31) / 32) * 4);
    s->bits += bits;
    s->blocks++;
}

/* The decoder's callback adds up here, since DecStart is given 0 as its user value. */
static int64_t g_samples;
static double g_energy;
static void OnSamples(intptr_t user, const int16_t* samples, int32_t count, int32_t channel) {
    (void)user;
    (void)channel;
    for (int32_t i = 0; i < count; ++i) g_energy += (double)samples[i] * samples[i];
    g_samples += count;
}

int main(void) {
    static Stream stream;
    TSF6Params params = {512, 12.5, 4, 4, 60, 60, 60, 60, 8000};
    TSF6Format format = {1, 22050, 0};
    int16_t tone[22050];
    for (int i = 0; i < 22050; ++i) tone[i] = (int16_t)(8000 * sin(2 * 3.14159265 * 300 * i / 22050.0));

    int coder = CodStart(OnBlock, (intptr_t)&stream, &params, (int32_t)sizeof params, &format);
    /* The comma expression prints the reason, then yields 1 as the exit status. */
    if (coder < 1) return printf("CodStart: %d\n", coder), 1;
    int32_t at = 0;
    while (at < 22050) {
        /* The step is what the coder returns, not what it was offered; near the end it is offered
           only the rest, such as 34 samples. */
        int32_t advance = CodeChannelBlock(coder, tone + at, 22050 - at < 512 ? 22050 - at : 512, 0);
        if (advance <= 0) return printf("CodeChannelBlock: %d\n", advance), 1;
        at += advance;
    }
    if (CodecDone(coder) != 0) return puts("CodecDone"), 1;
    if (stream.bits < 136) return puts("no stream"), 1;

    TSF6Params read;
    TSF6Format readFormat;
    memset(&read, 0, sizeof read);
    memset(&readFormat, 0, sizeof readFormat);
    int decoder = DecStart(OnSamples, 0, &read, (int32_t)sizeof read, &readFormat);
    if (decoder < 1) return printf("DecStart: %d\n", decoder), 1;
    if (Decode(decoder, stream.words, (int32_t)stream.bits) != (int32_t)stream.bits) return puts("Decode"), 1;
    /* The totals are read after closing, so samples handed over during the close count too. */
    CodecDone(decoder);
    if (readFormat.SampleRate != 22050 || readFormat.Channels != 1) return puts("format"), 1;
    if (g_samples != 22050) return printf("decoded %lld samples\n", (long long)g_samples), 1;
    double rms = sqrt(g_energy / g_samples);
    /* A sine's RMS is its amplitude over the square root of two, here 5657, so 3960 to 7354
       passes. */
    if (rms < 0.7 * 8000 / sqrt(2.0) || rms > 1.3 * 8000 / sqrt(2.0)) return printf("level %f\n", rms), 1;
    if (CodeMixedBlock() != SF6_NOT_SUPPORTED) return puts("CodeMixedBlock"), 1;
    printf("c api: 1 passed, 0 failed\n");
    return 0;
}
