// Arbitrary bytes as a raw µ-law file, read to its end in uneven windows.
#include "audio/sample_source.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::TULawFileSource source;
    source.Open(qrv::fuzz::WriteInput("input.ul", data, size));
    int64_t total = 0;
    const int16_t* window = nullptr;
    int advance = 0;
    for (int round = 0; !source.Eof() && round < 100000; ++round) {
        const int count = 1 + (round * 37) % 700;
        const int n = source.Read(0, advance, count, window);
        if (n < 0 || n > count) std::abort();
        for (int i = 0; i < n; ++i) total += window[i];
        // The next read moves on by 1 to n samples, not past what this window held, so windows
        // overlap unevenly: round 1 asks for 38 and, if it gets them, advances by 2.
        advance = n > 0 ? 1 + (round % n) : 0;
        // An empty read ends the loop from round 4 on.
        if (n == 0 && advance == 0 && round > 3) break;
    }
    source.Close();
    return total == 42;
}
