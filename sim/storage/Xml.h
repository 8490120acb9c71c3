// Element trees of the management API: what a request carries and what a result returns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace storagesim {

struct Elem {
    std::string name;
    std::string text;
    std::vector<Elem> children;

    Elem() = default;
    explicit Elem(std::string n, std::string t = {}) : name(std::move(n)), text(std::move(t)) {}

    // First child of that name, or null.
    const Elem* child(const std::string& n) const;
    Elem* child(const std::string& n);
    std::optional<std::string> childText(const std::string& n) const;

    Elem& add(Elem e);
    Elem& add(const std::string& n, const std::string& t) { return add(Elem(n, t)); }
    Elem& addInt(const std::string& n, long long v) { return add(Elem(n, std::to_string(v))); }
    Elem& addBool(const std::string& n, bool v) { return add(Elem(n, v ? "true" : "false")); }
};

// Parses an XML document (no network, no entity expansion). Answers nullopt on malformed input.
std::optional<Elem> parseXml(const std::string& text, std::string* error = nullptr);

// Serialises an element and its children; text is escaped.
std::string toXml(const Elem& e);
std::string xmlEscape(const std::string& s);

}  // namespace storagesim
