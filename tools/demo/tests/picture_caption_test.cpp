// The driver's captions: the text beside a picture is the one on the screen
// while the picture was taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_caption.h"

namespace {

// A status line that moves on to the next text at the given pictures (0 = the first).
struct status_line {
    std::vector<std::wstring> texts;
    std::vector<int> moves_during;
    std::size_t at = 0;
    int pictures = 0;
    std::wstring read() const { return texts[at]; }
    void take() {
        for (int m : moves_during)
            if (m == pictures && at + 1 < texts.size()) ++at;
        ++pictures;
    }
};

TEST(PictureCaption, TextOfTheMomentOfThePicture) {
    const struct {
        const char *name;
        std::vector<int> moves_during;
        int pictures;
        std::wstring caption;
    } cases[] = {
        {"still", {}, 1, L"B"},
        // The status moved on while the first picture was taken: that picture
        // may show either, the second shows the new one.
        {"moved_during_the_first", {0}, 2, L"C"},
        {"moved_during_two", {0, 1}, 3, L"D"},
        {"never_still", {0, 1, 2, 3, 4}, 5, L"(changed while photographed) F -> G"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        status_line s{{L"B", L"C", L"D", L"E", L"F", L"G"}, c.moves_during};
        std::wstring caption = CaptionForPicture([&] { return s.read(); }, [&] { s.take(); });
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(s.pictures, c.pictures);
    }
}

}  // namespace
