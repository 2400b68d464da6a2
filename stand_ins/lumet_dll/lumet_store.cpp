/*
 * Reads and writes the bus-company store as text: one line per company, eight tab-separated fields
 * in the order code, version, installed flag, hidden flag, size, file, prefecture, name, each line
 * ending in CRLF. parse_store and format_store share that layout, so a store written by one reads
 * back through the other. apply_bus_data runs a bus-data file through the same parser and merges
 * its companies into a list by code.
 */
#include "lumet_store.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Splits at every tab and keeps empty fields, so "1001\t3\t1\t0\t2048\tk.dat\tTokyo\tName" gives
// eight fields, while a tab inside the name gives nine and the line is rejected.
bool parse_line(const std::string &line, company_entry &e) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (f.size() != 8) return false;
    // stoi and stoul throw on a field with no leading digits or one out of range, and that becomes
    // false; "12abc" still reads as 12.
    try {
        e = company_entry{};
        e.record.code = std::stoi(f[0]);
        e.record.version = std::stoi(f[1]);
        // Only the exact text "1" sets either flag; anything else reads as 0.
        e.installed = f[2] == "1";
        e.record.hidden = f[3] == "1" ? lumet_const::LUMET_YES : 0;
        e.record.size = static_cast<std::uint32_t>(std::stoul(f[4]));
    } catch (...) {
        return false;
    }
    // snprintf cuts each text to its field's room and always ends it with a NUL.
    std::snprintf(e.record.file, sizeof e.record.file, "%s", f[5].c_str());
    std::snprintf(e.record.prefecture, sizeof e.record.prefecture, "%s", f[6].c_str());
    std::snprintf(e.record.name, sizeof e.record.name, "%s", f[7].c_str());
    return true;
}

}  // namespace

std::vector<company_entry> parse_store(const std::string &text, bool &ok) {
    std::vector<company_entry> entries;
    ok = true;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR that format_store writes, and skips blank lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        company_entry e;
        // One bad line rejects the whole text, with an empty list and ok false.
        if (!parse_line(line, e)) {
            ok = false;
            return {};
        }
        entries.push_back(e);
    }
    return entries;
}

std::string format_store(const std::vector<company_entry> &entries) {
    std::string out;
    for (const company_entry &e : entries) {
        const lumet_company_ex &r = e.record;
        out += std::to_string(r.code) + "\t" + std::to_string(r.version) + "\t" + (e.installed ? "1" : "0") + "\t" +
               (r.hidden == lumet_const::LUMET_YES ? "1" : "0") + "\t" + std::to_string(r.size) + "\t" + r.file +
               "\t" + r.prefecture + "\t" + r.name + "\r\n";
    }
    return out;
}

bool apply_bus_data(std::vector<company_entry> &entries, const std::string &text) {
    bool ok = false;
    std::vector<company_entry> incoming = parse_store(text, ok);
    // On a text that does not parse or has no companies, the list is left untouched.
    if (!ok || incoming.empty()) return false;
    for (company_entry &in : incoming) {
        in.installed = true;
        bool found = false;
        for (company_entry &e : entries) {
            // Every entry with this code is overwritten, and an incoming company with no match is
            // appended; if the file repeats a code, its last line wins.
            if (e.record.code == in.record.code) {
                e = in;
                found = true;
            }
        }
        if (!found) entries.push_back(in);
    }
    return true;
}
