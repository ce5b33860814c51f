// A browser pane as the course code sees it. The WebKitGTK pane implements
// it for the program; tests use a fake with an element table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrv {

enum class ElementKind { None, TextInput, TextArea, ImageInput, Image, Other };

// What the exercises read of one element, all in one round trip.
struct ElementInfo {
    ElementKind kind = ElementKind::None;  // None: no element with that id
    std::string value;                     // of inputs and text areas
    std::string innerText;                 // of other elements
    bool readOnly = false;
    std::map<std::string, std::string> attributes;  // the names asked for, lower case; absent reads as empty
};

class PagePane {
public:
    virtual ~PagePane() = default;
    // A document is shown (not blank, not loading the first one).
    virtual bool HasDocument() const = 0;
    // Runs code in the page; errors of the page are swallowed.
    virtual void RunScript(const std::string& code) = 0;
    // Runs code and gives its result as text; nullopt when it failed.
    virtual std::optional<std::string> Evaluate(const std::string& code) = 0;
    virtual void LoadFile(const std::string& path) = 0;
    virtual void LoadUri(const std::string& uri) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    virtual ElementKind KindOf(const std::string& id) = 0;
    virtual std::string Attribute(const std::string& id, const std::string& name) = 0;
    virtual void SetAttribute(const std::string& id, const std::string& name, const std::string& value) = 0;
    // When the element is an image input, its src is written back unchanged
    // (which restarts its animated picture); without waiting for the page.
    virtual void RestartImageInput(const std::string& id) = 0;
    // The elements with these ids, with the attributes named (looked up
    // without regard to letter case).
    virtual std::vector<ElementInfo> ReadElements(const std::vector<std::string>& ids,
                                                  const std::vector<std::string>& attributes) = 0;
    // The value of an input or text area, the inner text of anything else.
    virtual void SetElementValue(const std::string& id, const std::string& value) = 0;
    // Every element that carries the attribute (its name without regard to
    // letter case): its id and the attribute's value, in document order.
    virtual std::vector<std::pair<std::string, std::string>> AttributeValues(const std::string& name) = 0;
};

}  // namespace qrv
