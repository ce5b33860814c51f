// Arbitrary bytes as the records of the statistics file: the exercises'
// record parsers (a drill's record read back from what it writes must be
// the same), and the counts read from a whole statistics file.
#include "exercises/drill_record.h"
#include "exercises/exercise_stat.h"
#include "fuzz_support.h"
#include "shell/phon_var.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::fuzz::SilenceBoxes();
    static qrv::TPhonVar* store = [] {
        auto* s = new qrv::TPhonVar;
        s->SetInstallation(qrv::fuzz::Folder(), "quorvane");
        s->options.TempDir = qrv::fuzz::Folder() + "/state";
        return s;
    }();
    const std::string text = qrv::fuzz::Text(data, size);
    qrv::TEx1Stat ex1(*store);
    ex1.ParseRecord(text);
    qrv::TEx1Stat ex1Again(*store);
    ex1Again.ParseRecord(ex1.Record());
    for (std::string b = ex1.FirstBlock(); !b.empty(); b = ex1.NextBlock()) (void)ex1.GetBlockResult(b);
    qrv::TAEx1Stat audi(*store);
    audi.ParseRecord(text);
    qrv::TAEx1Stat audiAgain(*store);
    audiAgain.ParseRecord(audi.Record());
    for (std::string i = audi.First(); !i.empty(); i = audi.Next()) (void)audi.GetResult(i);
    if (std::optional<qrv::DrillRecord> drill = qrv::DrillRecord::Parse(text)) {
        const std::optional<qrv::DrillRecord> again = qrv::DrillRecord::Parse(drill->Format());
        if (!again || again->Format() != drill->Format()) __builtin_trap();
        for (const qrv::VoiceTally& tally : drill->voices) (void)qrv::VoiceWeight(&tally);
    }
    qrv::fuzz::WriteInput("state/" + store->options.StatFile, data, size);
    (void)qrv::CountTextExerciseResults(*store);
    return 0;
}
