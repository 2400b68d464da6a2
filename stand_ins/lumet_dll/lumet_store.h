// The stand-in's bus-company store: a catalogue of companies with an
// installed mark, kept as text lines in one file. Pure: no file access.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lumet.h"

struct company_entry {
    lumet_company_ex record{};
    bool installed = false;
};

// One line per company (UTF-8): code, version, installed (0/1), hidden (0/1),
// size, file, prefecture, name; separated by tabs.
std::vector<company_entry> parse_store(const std::string &text, bool &ok);
std::string format_store(const std::vector<company_entry> &entries);

// A bus-data file from the update server: one line per company, as in the
// store; each company is updated or added, and marked installed.
bool apply_bus_data(std::vector<company_entry> &entries, const std::string &text);
