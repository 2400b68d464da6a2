#include "payload.h"

#include <cwchar>

namespace package {

trailer_status ParseTrailer(const unsigned char *last_bytes, std::uint64_t file_size, trailer &out) {
    if (file_size < kTrailerSize) return trailer_status::missing;
    for (int i = 0; i < 8; ++i)
        if (last_bytes[i] != static_cast<unsigned char>(kTrailerMagic[i])) return trailer_status::missing;
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<std::uint64_t>(last_bytes[8 + i]) << (8 * i);
    // The program itself comes first, so the cabinet cannot fill the whole file.
    if (size == 0 || size >= file_size - kTrailerSize) return trailer_status::bad_size;
    out.cabinet_size = size;
    out.cabinet_offset = file_size - kTrailerSize - size;
    for (int i = 0; i < 32; ++i) out.sha256[i] = last_bytes[16 + i];
    return trailer_status::ok;
}

std::string BuildTrailer(std::uint64_t cabinet_size, const unsigned char (&sha256)[32]) {
    std::string t(kTrailerMagic, 8);
    for (int i = 0; i < 8; ++i) t += static_cast<char>((cabinet_size >> (8 * i)) & 0xFF);
    t.append(reinterpret_cast<const char *>(sha256), 32);
    return t;
}

namespace {

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$ and CONOUT$ name devices in
// every folder, whatever extension follows.
bool is_device_name(const std::wstring &part) {
    std::wstring base = part.substr(0, part.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (const wchar_t *device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (_wcsicmp(base.c_str(), device) == 0) return true;
    return base.size() == 4 && (_wcsnicmp(base.c_str(), L"COM", 3) == 0 || _wcsnicmp(base.c_str(), L"LPT", 3) == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

}  // namespace

bool IsSafeMemberName(const std::wstring &name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find_first_of(L"\\/", start);
        std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part.empty() || part == L"." || part == L"..") return false;  // also a leading "\" and "C:\"'s ""
        for (wchar_t c : part)
            if (c < 32 || std::wcschr(L":*?\"<>|", c)) return false;  // drives, streams, wildcards
        // Windows drops a part's trailing dots and blanks, so "... " would not be the name written.
        if (part.back() == L'.' || part.back() == L' ' || is_device_name(part)) return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

launch ParseLaunchLine(const wchar_t *p) {
    launch l;
    while (p && *p) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        // The installer's own token rules: a double quote anywhere switches
        // quoting, and the quotes are not part of the token.
        std::wstring token;
        bool quoted = false;
        for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
            if (*p == L'"') quoted = !quoted;
            else token += *p;
        }
        if (token.empty() || (token[0] != L'/' && token[0] != L'-')) continue;  // the program name at the end
        std::wstring option = token.substr(1);
        if (_wcsicmp(option.c_str(), L"auto") == 0) l.automatic = true;
        else if (_wcsicmp(option.c_str(), L"silent") == 0) l.silent = true;
        else if (_wcsnicmp(option.c_str(), L"ins=", 4) == 0) l.destination = option.substr(4);
    }
    return l;
}

std::wstring BrevantArguments(const launch &l) {
    std::wstring args;
    auto add = [&args](const std::wstring &word) {
        if (!args.empty()) args += L' ';
        args += word;
    };
    if (l.automatic) add(L"/auto");
    if (l.silent) add(L"/silent");
    if (!l.destination.empty()) add(L"\"" + l.destination + L"\"");
    return args;
}

std::string Hex(const unsigned char *bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace package
