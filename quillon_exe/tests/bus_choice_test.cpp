// The route-bus choice without windows: prefecture groups, the chosen list
// and its 30-company limit, the lists to add and to remove.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_choice.h"
#include "bus_prefectures.h"
#include "lumet.h"

namespace {

using codes = std::vector<int>;

// The fixed pairs pin the table to the index order that the other code relies on, for example 東京都
// at 12 and 大阪府 at 26. Shifting a single entry therefore breaks several checks at once.
TEST(BusPrefectures, CodeOrderWithSuffixes) {
    ASSERT_EQ(kPrefectureCount, 47);
    const struct {
        int index;
        const wchar_t *name;
    } fixed[] = {{0, L"北海道"}, {1, L"青森県"}, {12, L"東京都"}, {13, L"神奈川県"}, {25, L"京都府"},
                 {26, L"大阪府"}, {29, L"和歌山県"}, {45, L"鹿児島県"}, {46, L"沖縄県"}};
    for (const auto &f : fixed) EXPECT_STREQ(kPrefectures[f.index], f.name) << f.index;
    // Every name finds its own index: no name twice, none misspelt into another.
    for (int i = 0; i < kPrefectureCount; ++i) {
        std::wstring name = kPrefectures[i];
        EXPECT_EQ(PrefectureGroup(name), i);
        // Each name ends in one of the four suffixes. This is why the suffix-less forms in the
        // next test can never match a table entry.
        wchar_t suffix = name.back();
        EXPECT_TRUE(suffix == L'都' || suffix == L'道' || suffix == L'府' || suffix == L'県') << i;
    }
}

// Lookup is an exact whole-string match. An empty name, a missing or wrong suffix, a leading or
// trailing space and Latin script all fall into kOtherPrefectureGroup.
TEST(BusPrefectures, UnknownNamesGoToTheGroupWithoutHeader) {
    for (const wchar_t *name : {L"", L"東京", L"Tokyo", L"東京都 ", L" 東京都", L"北海道県", L"沖縄"})
        EXPECT_EQ(PrefectureGroup(name), kOtherPrefectureGroup) << static_cast<const void *>(name);
    // The length of 4 keeps the embedded null inside the wstring. Mapping to the other group shows
    // the comparison covers the whole string, not only the part up to the first null.
    EXPECT_EQ(PrefectureGroup(std::wstring(L"東京都\0", 4)), kOtherPrefectureGroup);
}

TEST(BusChoice, InitialChoice) {
    const struct {
        codes installed, to_add, to_remove, chosen;
    } cases[] = {
        {{}, {}, {}, {}},
        {{205, 101}, {}, {}, {101, 205}},                 // ascending, not the library's order
        {{205, 101}, {150, 99}, {}, {99, 101, 150, 205}},  // the additions kept on a second showing
        {{205, 101}, {150}, {205}, {101, 150}},            // the removals kept
        {{101}, {101}, {}, {101}},                         // never twice
        {{}, {7}, {7}, {}},
    };
    // InitialChoice merges installed with to_add, drops to_remove, sorts ascending and removes
    // duplicates. For example, {205,101} plus {150} minus {205} gives {101,150}. When the same
    // code is both added and removed, the removal wins ({7} in both gives {}).
    for (const auto &c : cases) EXPECT_EQ(InitialChoice(c.installed, c.to_add, c.to_remove), c.chosen);
}

// RemainingCompanies is 30 minus the count, so 31 gives -1. The counter turns red at 0 or below.
// The add button needs at least one selection and fewer than 30 chosen, so 28 chosen with 3
// selected still enables it even though only two fit.
TEST(BusChoice, LimitIsThirtyNotThirtyOne) {
    const struct {
        int chosen, selected;
        bool insert, add_button;
        int remaining;
        bool red;
    } cases[] = {
        {0, 0, true, false, 30, false},  {0, 1, true, true, 30, false},   {28, 3, true, true, 2, false},
        {29, 1, true, true, 1, false},   {30, 1, false, false, 0, true},  {30, 0, false, false, 0, true},
        {31, 2, false, false, -1, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CanInsertCompany(c.chosen), c.insert) << c.chosen;
        EXPECT_EQ(AddButtonEnabled(c.selected, c.chosen), c.add_button) << c.chosen << " " << c.selected;
        EXPECT_EQ(RemainingCompanies(c.chosen), c.remaining) << c.chosen;
        EXPECT_EQ(CounterIsRed(c.chosen), c.red) << c.chosen;
    }
}

// RecomputeChoice diffs chosen against installed, and each list comes out ascending. For chosen
// {9,5} against installed {7}, to_add is {5,9} and to_remove is {7}. DecideEnabled is true as soon
// as either list is non-empty.
TEST(BusChoice, RecomputedListsAndDecide) {
    const struct {
        codes chosen, installed, to_add, to_remove;
        bool decide;
    } cases[] = {
        {{}, {}, {}, {}, false},
        {{101, 205}, {205, 101}, {}, {}, false},          // nothing changed: "決定" stays off
        {{300, 101, 205, 150}, {205, 101}, {150, 300}, {}, true},
        {{101}, {205, 101, 17}, {}, {17, 205}, true},
        {{9, 5}, {7}, {5, 9}, {7}, true},
    };
    for (const auto &c : cases) {
        codes to_add{1, 2}, to_remove{3};  // emptied first
        RecomputeChoice(c.chosen, c.installed, to_add, to_remove);
        EXPECT_EQ(to_add, c.to_add);
        EXPECT_EQ(to_remove, c.to_remove);
        EXPECT_EQ(DecideEnabled(to_add, to_remove), c.decide);
    }
}

// VisibleCompanyCodes keeps the records' own order. AddableCompanyCodes also drops codes already
// chosen, whatever order those come in, and a record count of 0 gives an empty list.
TEST(BusChoice, HiddenCompaniesAreNeitherOfferedNorListed) {
    const char yes = lumet_const::LUMET_YES;
    lumet_company records[4]{};
    const int record_codes[] = {30, 10, 20, 40};
    for (int i = 0; i < 4; ++i) records[i].code = record_codes[i];
    records[2].hidden = yes;
    records[3].hidden = static_cast<char>(yes + 1);  // only the one value hides
    EXPECT_EQ(VisibleCompanyCodes(records, 4, yes), (codes{30, 10, 40}));
    EXPECT_EQ(AddableCompanyCodes(records, 4, yes, codes{}), (codes{30, 10, 40}));
    EXPECT_EQ(AddableCompanyCodes(records, 4, yes, codes{40, 30}), (codes{10}));
    EXPECT_EQ(AddableCompanyCodes(records, 0, yes, codes{}), (codes{}));
}

TEST(BusChoice, ConfirmationGroupsInOrderOfFirstAppearance) {
    FirstAppearanceGroups groups;
    const struct {
        const wchar_t *text;
        int id;
        bool created;
    } steps[] = {{L"大阪府", 0, true}, {L"北海道", 1, true}, {L"大阪府", 0, false},
                 {L"", 2, true},       {L"北海道", 1, false}, {L"", 2, false}};
    for (const auto &s : steps) {
        // created starts at the opposite of the expected value, which proves IdOf writes it on
        // every call, both true and false. Ids follow first appearance, and the empty text is an
        // ordinary key.
        bool created = !s.created;
        EXPECT_EQ(groups.IdOf(s.text, created), s.id);
        EXPECT_EQ(created, s.created);
    }
}

// SortedGroupPosition is the insertion index that keeps ids ascending. 13 goes between 12 and 26
// at index 2, 47 goes after all at 3, and 0 goes before all at 0.
TEST(BusChoice, GroupsKeptAscendingById) {
    EXPECT_EQ(SortedGroupPosition({}, 12), 0);
    EXPECT_EQ(SortedGroupPosition({0, 12, 26}, 13), 2);
    EXPECT_EQ(SortedGroupPosition({0, 12, 26}, 47), 3);
    EXPECT_EQ(SortedGroupPosition({12, 26}, 0), 0);
}

}  // namespace
