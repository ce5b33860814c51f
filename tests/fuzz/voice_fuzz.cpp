// Arbitrary bytes as a speaker's voice file, read from a file as the program
// reads a learner's voice.txt (kind "learner") or a model voice of the cache
// (kind "model"): as they are, and signed with their own check line so that
// every line reaches the parser. What reads is written back, and that text
// reads again into the same text.
#include "fuzz_support.h"
#include "workbench/voices.h"

#include <cstdio>

#ifndef QRV_VOICE_KIND
#define QRV_VOICE_KIND "learner"
#endif

namespace {

// The check line the writer puts last: FNV-1a of everything before it.
std::string Signed(const std::string& body) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : body) hash = (hash ^ c) * 1099511628211ull;
    char check[40];
    std::snprintf(check, sizeof check, "check=%016llx\n", static_cast<unsigned long long>(hash));
    return body + check;
}

// The identity the text claims, taken as the one wanted so that a file of
// the right identity is read whole.
std::string Claimed(const std::string& text) {
    const size_t at = text.find("identity=");
    if (at == std::string::npos) return "fuzz";
    const size_t end = text.find('\n', at);
    return text.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

void ReadAndWriteBack(const std::string& text) {
    const std::string path =
        qrv::fuzz::WriteInput(QRV_VOICE_KIND ".voice", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const std::string identity = Claimed(text);
    TSpeakerStats stats{};
    std::string why;
    if (qrv::ReadVoiceFile(path, QRV_VOICE_KIND, identity, stats, why) != qrv::VoiceFileRead::Read) return;
    const std::string written = qrv::VoiceFileText(stats, QRV_VOICE_KIND, identity);
    TSpeakerStats again{};
    if (!qrv::ParseVoiceFile(written, QRV_VOICE_KIND, identity, again, why)) __builtin_trap();
    if (qrv::VoiceFileText(again, QRV_VOICE_KIND, identity) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = qrv::fuzz::Text(data, size);
    ReadAndWriteBack(text);
    const size_t check = text.rfind("check=");
    ReadAndWriteBack(Signed(text.substr(0, check)));
    return 0;
}
