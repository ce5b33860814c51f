/* A scoring library of the six entry points alone, as earlier ones were:
 * every valued segment gets 8. */
#include <valuation/valuation.h>

/* The waves are ignored, so the result does not depend on the sound. A null tag is not valued, and
   no rows are reported. */
int32_t ValuationVowel(const TWave* model, const TWave* user, VowelTag* tag) {
    (void)model;
    (void)user;
    if (!tag) return VALUATION_NOT_VALUED;
    tag->Mark = 8;
    tag->RowCount = 0;
    return tag->Mark;
}
void LoadFilters(const char* fileName) {
    (void)fileName;
}
void PrepareData(const TWave* model, const TWave* user, int32_t soundType, int32_t* userOffset) {
    (void)model;
    (void)user;
    (void)soundType;
    if (userOffset) *userOffset = 0;
}
void ShowForm(void* mainWindow, void* options) {
    (void)mainWindow;
    (void)options;
}
void FillDebugForm(const TWave* model, const TWave* user, VowelTag* vowels, int32_t count, int32_t userOffset,
                   double modelDurationMs) {
    (void)model;
    (void)user;
    (void)vowels;
    (void)count;
    (void)userOffset;
    (void)modelDurationMs;
}
/* Averages the marks of zero and above, rounding down: 7, -1 and 8 give 15 / 2 = 7. A null array,
   or one without a valued segment, gives the not valued result instead of a division by zero. */
int32_t MarkCommon(const VowelTag* vowels, int32_t count) {
    int32_t sum = 0, valued = 0;
    for (int32_t i = 0; vowels && i < count; ++i)
        if (vowels[i].Mark >= 0) sum += vowels[i].Mark, ++valued;
    return valued ? sum / valued : VALUATION_NOT_VALUED;
}
