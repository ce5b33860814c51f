// Arbitrary bytes as page command addresses, one a line, the first byte of a
// line choosing the pane (0 to 3): the protocol's parsers and the whole
// command set of the course window, on panes without a browser.
#include "../course/fake_pane.h"
#include "course/command_protocol.h"
#include "course/course_window.h"
#include "fuzz_support.h"
#include "platform/uri.h"
#include "shell/phon_var.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // a run stays short; the commands are what matters
    qrv::fuzz::SilenceBoxes();
    static qrv::TPhonVar* store = [] {
        auto* s = new qrv::TPhonVar;
        const std::string& folder = qrv::fuzz::Folder();
        s->SetInstallation(folder, "quorvane");
        s->options.TextDir = folder + "/Text";
        s->options.NavigateDir = folder + "/Navigate";
        s->options.TopDir = folder + "/Top";
        s->options.MarkDir = folder + "/Mark";
        s->options.TempDir = folder + "/state";
        return s;
    }();
    qrv::WindowServices services;
    qrv::PhoneticView view;
    qrv::test::FakePane content, structure, top;
    qrv::TCourseWindow window(*store, services, view);
    window.SetPane(1, &content);
    window.SetPane(2, &structure);
    window.SetPane(3, &top);
    window.Structure.SetLines({"Урок 1", "\tЧасть A", "\t\tСтраница 3", "Lesson 2", "\tPage.v2"});
    content.AddInput("e1", "ship|sheep", "ship");

    std::istringstream in(qrv::fuzz::Text(data, size));
    std::string line;
    for (int count = 0; std::getline(in, line) && count < 32; ++count) {
        if (line.empty()) continue;
        const int pane = static_cast<unsigned char>(line[0]) % 4;
        const std::string address = qrv::DecodeAddress(line.substr(1));
        std::string argument, name;
        int number = 0;
        (void)qrv::MayCarryCommand(address);
        (void)qrv::MatchCommand(address, "#_text=", argument);
        (void)qrv::PlainCommand(address, "#_showMarkCommon", argument);
        (void)qrv::ParseSoundRequest(address, name, number);
        (void)qrv::InsertScriptArgs(address, argument);
        (void)qrv::TPhonVar::PageFolderFromAddress(address);
        try {
            (void)window.Navigate(pane, address);
        } catch (const std::exception&) {
            // A command's error goes to the event handler; the window lives on.
        }
    }
    return 0;
}
