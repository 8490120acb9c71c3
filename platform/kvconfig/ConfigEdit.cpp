// Rewriting an existing configuration file line by line.
//
// The file belongs to the administrator: comments, the order of settings, lines the reader
// could not use and even duplicates are theirs. A change therefore touches only the lines of
// the variables it changes; everything else is copied through byte for byte.
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig_internal.h"

#include <algorithm>
#include <set>

namespace Configuration {

namespace {

struct Line {
    std::string text;  // without the line end
    bool carriageReturn = false;
    bool newline = false;
    bool removed = false;
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        Line line;
        line.newline = end != std::string::npos;
        line.text = text.substr(pos, (line.newline ? end : text.size()) - pos);
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.carriageReturn = true;
        }
        pos = line.newline ? end + 1 : text.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The lower-case name a line sets, or "" when it sets none.
std::string SettingName(const std::string& text) {
    std::string name, value;
    return detail::ParseLine(text, name, value) == detail::LineKind::Setting ? Lower(name) : "";
}

// The lower-case name of a commented-out default "#name=...", or "".
std::string CommentedName(const std::string& text) {
    size_t hash = text.find_first_not_of(" \t");
    if (hash == std::string::npos || text[hash] != '#' || hash + 1 >= text.size() ||
        text[hash + 1] == ' ' || text[hash + 1] == '\t')
        return "";
    return SettingName(text.substr(hash + 1));
}

std::string SettingText(const Variable& var) {
    return var.GetName() + "=\"" + var.GetValue() + "\"";
}

std::string DefaultText(const Variable& var) {
    return "#" + var.GetName() + "=\"" + var.GetDefault() + "\"";
}

}  // namespace

std::string EditConfigText(const std::string& original, const ConfigReader& reader,
                           const std::vector<std::string>& changed, bool& wroteSecret) {
    std::vector<Line> lines = SplitLines(original);
    std::vector<std::string> setting(lines.size()), commented(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        setting[i] = SettingName(lines[i].text);
        if (setting[i].empty()) commented[i] = CommentedName(lines[i].text);
    }
    std::string appended;
    std::set<std::string> done;
    for (const auto& requested : changed) {
        const Variable* var = reader.Find(requested);
        if (!var || !var->IsDescribed() || !done.insert(var->GetName()).second) continue;
        const std::string& name = var->GetName();
        std::vector<size_t> settings, defaults;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (setting[i] == name) settings.push_back(i);
            if (commented[i] == name) defaults.push_back(i);
        }
        if (var->IsSet()) {
            // The last setting is the one read; earlier duplicates stay as the user left them.
            if (!settings.empty())
                lines[settings.back()].text = SettingText(*var);
            else if (!defaults.empty())
                lines[defaults.back()].text = SettingText(*var);
            else {
                appended += "\n";
                if (!var->GetDescription().empty()) appended += "# " + var->GetDescription() + "\n";
                appended += SettingText(*var) + "\n";
            }
            continue;
        }
        // Back at the default: no setting line of the name may remain active.
        for (size_t k = 0; k < settings.size(); ++k) {
            Line& line = lines[settings[k]];
            if (var->IsSecret())
                line.removed = true;
            else if (k + 1 == settings.size())
                line.text = DefaultText(*var);
            else
                line.text = "#" + line.text;
        }
    }

    std::string out;
    out.reserve(original.size() + appended.size());
    for (const auto& line : lines) {
        if (line.removed) continue;
        out += line.text;
        if (line.carriageReturn) out += '\r';
        if (line.newline) out += '\n';
    }
    if (!appended.empty()) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += appended;
    }
    wroteSecret = false;
    for (const auto& [name, var] : reader.Variables())
        if (var.IsSecret() && var.IsSet()) wroteSecret = true;
    return out;
}

}  // namespace Configuration
