// A pane without a browser: an element table and a log of what was run.
#pragma once

#include "platform/page_pane.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qrv::test {

class FakePane : public PagePane {
public:
    struct Element {
        ElementKind kind = ElementKind::Other;
        std::map<std::string, std::string> attributes;
        std::string value;  // inputs and text areas; the inner text of others
        bool readOnly = false;
    };

    bool HasDocument() const override { return hasDocument; }
    void RunScript(const std::string& code) override { scripts.push_back(code); }
    std::optional<std::string> Evaluate(const std::string& code) override {
        scripts.push_back(code);
        return evaluate ? evaluate(code) : std::string();
    }
    // The document is there at once, with no load to wait for. A test that starts with hasDocument
    // false can use this to open the page; LoadUri leaves the flag alone.
    void LoadFile(const std::string& path) override {
        loads.push_back(path);
        hasDocument = true;
    }
    void LoadUri(const std::string& uri) override { loads.push_back(uri); }
    void GoBack() override { history.push_back("back"); }
    void GoForward() override { history.push_back("forward"); }
    bool CanGoBack() const override { return canGoBack; }
    bool CanGoForward() const override { return canGoForward; }
    // Looked up with find, so asking about an unknown id adds no element and the answer stays
    // None.
    ElementKind KindOf(const std::string& id) override {
        auto it = elements.find(id);
        return it == elements.end() ? ElementKind::None : it->second.kind;
    }
    std::string Attribute(const std::string& id, const std::string& name) override {
        return elements[id].attributes[name];
    }
    void SetAttribute(const std::string& id, const std::string& name, const std::string& value) override {
        elements[id].attributes[name] = value;
        attributeWrites.push_back(id + "." + name + "=" + value);
    }
    // Writes src back with its own value, which shows up in attributeWrites as "id.src=value". For
    // other kinds of element no write is logged.
    void RestartImageInput(const std::string& id) override {
        if (KindOf(id) == ElementKind::ImageInput) SetAttribute(id, "src", Attribute(id, "src"));
    }

    std::vector<ElementInfo> ReadElements(const std::vector<std::string>& ids,
                                          const std::vector<std::string>& names) override {
        ++reads;
        std::vector<ElementInfo> out;
        for (const std::string& id : ids) {
            ElementInfo info;
            auto it = elements.find(id);
            if (it != elements.end()) {
                info.kind = it->second.kind;
                bool input = info.kind == ElementKind::TextInput || info.kind == ElementKind::TextArea;
                (input ? info.value : info.innerText) = it->second.value;
                info.readOnly = it->second.readOnly;
                for (const std::string& name : names) info.attributes[name] = it->second.attributes[name];
            }
            out.push_back(info);
        }
        return out;
    }
    void SetElementValue(const std::string& id, const std::string& value) override {
        auto it = elements.find(id);
        if (it != elements.end()) it->second.value = value;
    }
    std::vector<std::pair<std::string, std::string>> AttributeValues(const std::string& name) override {
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& [id, element] : elements) {
            auto it = element.attributes.find(name);
            if (it != element.attributes.end()) values.emplace_back(id, it->second);
        }
        return values;
    }
    void AddInput(const std::string& id, const std::string& right, const std::string& value = "",
                  const std::string& def = "") {
        elements[id] = {ElementKind::TextInput, {{"right", right}, {"def", def}}, value};
    }

    // The page's answer to Evaluate; unset: an empty text.
    std::function<std::optional<std::string>(const std::string&)> evaluate;
    int reads = 0;
    bool hasDocument = true;
    bool canGoBack = false, canGoForward = false;
    std::vector<std::string> scripts, loads, history, attributeWrites;
    std::map<std::string, Element> elements;
};

}  // namespace qrv::test
