// Course panes are confined: pages come from the program's own URI scheme,
// which serves the course's folders only, and nothing reaches the network.
// Three layers keep pages offline: a content filter that blocks every
// network load (no filter, no course page), a network session whose every
// connection goes to a proxy address that refuses it, and the navigation
// policy, which lets a page open only course, about:, data: and blob:
// addresses.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace qrv {

// Before GTK and WebKit start: WebKit needs its cache folder to be a folder
// (an $XDG_CACHE_HOME that is a file makes its sandbox abort); when it
// cannot be one, a private temporary folder takes its place.
void KeepCacheFolderUsable();

// Before the first web view: the course scheme on the default web context,
// serving files of these folders (and of nothing else); of the working
// folders among them pictures and sounds only, and never the private files
// (course_folders.h).
void ServeCourseFolders(const std::vector<std::string>& folders, const std::vector<std::string>& working = {},
                        const std::vector<std::string>& privateFiles = {});
// Who hears of a page file refused for its content (an XML page that
// declares entities); the line names the file and why.
void ReportPageRefusals(std::function<void(const std::string&)> reporter);

// The network session of the course panes: ephemeral (nothing stored on
// disk), its proxy an address on which nothing listens.
WebKitNetworkSession* OfflineSession();

// The content filter that blocks every network load, compiled once and kept
// in the cache folder, else in a private temporary folder; nullptr when it
// cannot be had, and why says why.
WebKitUserContentFilter* OfflineFilter(std::string& why);

}  // namespace qrv
