#include "rotation.h"

#include <algorithm>
#include <unordered_map>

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

// Matched by hand rather than with the pattern: a regular expression's \d
// takes full-width and other digits too, and the characters the pattern
// would leave unescaped (* ? | \) cannot occur in a file name.
std::optional<std::uint32_t> series_number(std::wstring_view name, std::wstring_view stem,
                                           std::wstring_view extension) {
    if (name.size() < stem.size() + 2 + extension.size()) return std::nullopt;
    if (name.substr(0, stem.size()) != stem || name[stem.size()] != L'-') return std::nullopt;
    if (name.substr(name.size() - extension.size()) != extension) return std::nullopt;
    std::wstring_view digits = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
    std::uint64_t number = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - L'0');
        if (number > 0xFFFFFFFFull) return std::nullopt;  // not of any series we could have made
    }
    return static_cast<std::uint32_t>(number);
}

rotation_plan plan_rotation(const std::wstring &log_name, const std::vector<std::wstring> &listing,
                            std::uint64_t rotation_count) {
    const name_parts parts = split_file_name(log_name);

    struct entry {
        std::wstring name;
        std::uint32_t number;
    };
    std::vector<entry> entries{{log_name, 0}};
    for (const std::wstring &name : listing) {
        if (name == L"." || name == L"..") continue;
        if (auto number = series_number(name, parts.stem, parts.extension)) entries.push_back({name, *number});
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

    // Entry k goes to the name with number k + 1. Working from the oldest
    // covers a series without gaps; with a gap a file may move down onto a
    // name whose own file has not moved yet, so a copy waits for the entry
    // that holds its target name. The waits form chains, never a cycle.
    const std::size_t n = entries.size();
    std::vector<std::wstring> targets(n);
    std::unordered_map<std::wstring, std::size_t> holder;
    for (std::size_t k = 0; k < n; ++k) {
        targets[k] = parts.stem + L"-" + std::to_wstring(k + 1) + parts.extension;
        holder.emplace(entries[k].name, k);
    }
    std::vector<char> done(n, 0);
    std::vector<std::size_t> chain;
    for (std::size_t k = n; k > 0; --k) {
        for (std::size_t at = k - 1; !done[at];) {
            done[at] = 1;
            chain.push_back(at);
            auto h = holder.find(targets[at]);
            if (h == holder.end() || done[h->second]) break;
            at = h->second;
        }
        for (; !chain.empty(); chain.pop_back()) {
            std::size_t at = chain.back();
            if (entries[at].name != targets[at]) plan.copies.emplace_back(entries[at].name, targets[at]);
        }
    }
    return plan;
}

}  // namespace logging
