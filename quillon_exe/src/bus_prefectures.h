// The prefectures of the bus-company lists, in JIS X 0401 code order. A
// prefecture's index in the table is its group number in the lists.
#pragma once

#include <string_view>

inline constexpr int kPrefectureCount = 47;
// The group of a company whose prefecture is none of the table's: no header.
inline constexpr int kOtherPrefectureGroup = 47;

extern const wchar_t *const kPrefectures[kPrefectureCount];

// 0-46 for a name of the table (compared exactly), else kOtherPrefectureGroup.
int PrefectureGroup(std::wstring_view name);
