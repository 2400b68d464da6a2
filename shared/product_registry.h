// Where the product's installer records the installation folder: a key
// under HKEY_LOCAL_MACHINE (the 32-bit view), which only administrators can
// change. The installer finds its destination there; the client's elevated
// copy checks its start folder against it.
#pragma once

inline constexpr wchar_t kProductKey[] = L"Software\\Orvane\\LinoraVER.5";
inline constexpr wchar_t kProductPathValue[] = L"Path";
