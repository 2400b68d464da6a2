// One key of an INI file changed in its bytes, every other byte kept: the
// settings file is shared with the route planner, which keeps thousands of
// keys of its own there, in its own layout and the ANSI code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Sets `key` of `section` to `value`, or deletes it when there is none.
// Section and key names are found as the platform's profile reader finds
// them: the first section of that name, the first key of that name in it,
// compared without regard to ASCII case, blanks around them ignored. A new
// key goes after the last line of its section; a new section at the end.
// `lead_byte` tells the first byte of a double-byte character of the file's
// code page. None when the value or a name holds a line break, or the key
// an "=" or a leading "[": they would add lines or could not be found again.
std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       const std::optional<std::string> &value, bool (*lead_byte)(unsigned char));

// The lead bytes of code page 932.
bool ShiftJisLeadByte(unsigned char c);
