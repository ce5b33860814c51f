// Arbitrary bytes as a word-card or listening list file: read by both rules,
// then played through in order and at random.
#include "exercises/sound_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::fuzz::SilenceBoxes();
    const std::string path = qrv::fuzz::WriteInput("words.lst", data, size);
    for (qrv::SectionLines rule : {qrv::SectionLines::Bracketed, qrv::SectionLines::OpenBracket}) {
        qrv::TListSndItem list;
        if (!list.LoadListFile(path, rule)) continue;
        for (int i = 0; i < list.Count() * 2 && i < 200; ++i) {
            (void)list.NextInOrder();
            (void)list.NextRandom();
        }
        for (int i = 0; i < list.Count() && i < 200; ++i) (void)list.Name(i);
    }
    return 0;
}
