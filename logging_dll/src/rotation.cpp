#include "rotation.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "path_rules.h"

namespace logging {

namespace {

std::wstring escaped(const std::wstring &s) {
    std::wstring out;
    for (wchar_t c : s) {
        if (std::wstring_view(L"$()+.[]^{}").find(c) != std::wstring_view::npos) out += L'\\';
        out += c;
    }
    return out;
}

}  // namespace

std::wstring rotation_pattern(const std::wstring &stem, const std::wstring &extension) {
    return escaped(stem) + L"-(\\d+)" + escaped(extension);
}

rotation_plan plan_rotation(const std::wstring &log_name, const std::vector<std::wstring> &listing,
                            std::uint64_t rotation_count) {
    const name_parts parts = split_file_name(log_name);
    const std::wregex series(rotation_pattern(parts.stem, parts.extension), std::regex::ECMAScript);

    struct entry {
        std::wstring name;
        unsigned long number;
    };
    std::vector<entry> entries{{log_name, 0}};
    for (const std::wstring &name : listing) {
        if (name == L"." || name == L"..") continue;
        std::wsmatch m;
        if (!std::regex_match(name, m, series)) continue;
        try {
            std::size_t used = 0;
            unsigned long long number = std::stoull(m[1].str(), &used, 10);
            if (number > 0xFFFFFFFFull) continue;  // not part of any series we could have made
            entries.push_back({name, static_cast<unsigned long>(number)});
        } catch (const std::out_of_range &) {
            continue;
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const entry &a, const entry &b) { return a.number < b.number; });

    rotation_plan plan;
    if ((rotation_count >> 32) == 0) {
        while ((rotation_count & 0xFFFFFFFFull) < entries.size()) {
            plan.deletes.push_back(entries.back().name);
            entries.pop_back();
        }
    }
    for (std::size_t k = entries.size(); k > 0; --k)
        plan.copies.emplace_back(entries[k - 1].name, parts.stem + L"-" + std::to_wstring(k) + parts.extension);
    return plan;
}

}  // namespace logging
