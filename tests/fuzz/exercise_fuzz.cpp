// Arbitrary bytes as a text-entry exercise page: the first lines describe
// fields ("id<TAB>kind<TAB>right<TAB>def<TAB>value<TAB>tries<TAB>readonly"),
// the lines after a blank one are the page's commands.
#include "../course/fake_pane.h"
#include "exercises/text_entry.h"
#include "fuzz_support.h"
#include "shell/phon_var.h"

#include <sstream>

namespace {
// Splits at tabs and keeps empty parts, so "a", two tabs and "b" give three fields. An empty line
// still gives one.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    qrv::fuzz::SilenceBoxes();
    // Built once and kept for the whole process, so what one input changes in the store is still
    // there for the next.
    static qrv::TPhonVar* store = [] {
        auto* s = new qrv::TPhonVar;
        s->SetInstallation(qrv::fuzz::Folder(), "quorvane");
        s->options.TempDir = qrv::fuzz::Folder() + "/state";
        s->options.TryCount = 3;
        return s;
    }();
    qrv::test::FakePane content, popup;
    std::istringstream in(qrv::fuzz::Text(data, size));
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        std::vector<std::string> f = Fields(line);
        // Short lines are padded with empty fields, and f[6] can then be read whatever the input.
        f.resize(7);
        static const qrv::ElementKind kinds[] = {qrv::ElementKind::TextInput, qrv::ElementKind::TextArea,
                                                 qrv::ElementKind::ImageInput, qrv::ElementKind::Image,
                                                 qrv::ElementKind::Other};
        // A repeated id reaches the same element, and the later line overwrites the earlier one.
        qrv::test::FakePane::Element& e = content.elements[f[0]];
        // The first byte picks the kind by remainder: "d" is 100, giving 0, a text input. The
        // unsigned cast keeps the index from going negative.
        e.kind = kinds[(f[1].empty() ? 0 : static_cast<unsigned char>(f[1][0])) % 5];
        e.attributes = {{"right", f[2]}, {"def", f[3]}, {"tries", f[5]}};
        e.value = f[4];
        e.readOnly = !f[6].empty();
    }
    qrv::TPhonEx1 exercise(*store, content, &popup);
    const std::string page = "file://" + qrv::fuzz::Folder() + "/Text/p1.htm";
    for (int count = 0; std::getline(in, line) && count < 32; ++count) {
        // A line starting with "file" is sent as a whole address, others as commands of the fixed
        // page. An exception ends just that command.
        try {
            (void)exercise.HandleCommand(line.compare(0, 4, "file") == 0 ? line : page + line);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
