/* A scoring library that stops after two of its entry points: the loader
 * must name the first one missing. */
#include <valuation/valuation.h>

int32_t ValuationVowel(const TWave* model, const TWave* user, VowelTag* tag) {
    (void)model;
    (void)user;
    return tag ? tag->Mark : VALUATION_NOT_VALUED;
}

void LoadFilters(const char* fileName) {
    (void)fileName;
}
