// The text printed beside a picture must be what the picture shows: a status
// line read before the picture was taken can name the step before. The text
// is read before and after each picture; while the two differ the picture
// is taken again.
#pragma once

#include <string>

// `read` gives the text now, `take` takes the picture (and returns once it
// is on disk). After `tries` pictures that each saw a change, the caption
// says so and names both texts.
template <class Read, class Take>
std::wstring CaptionForPicture(Read read, Take take, int tries = 5) {
    std::wstring before = read();
    for (int i = 1;; ++i) {
        take();
        std::wstring after = read();
        if (after == before) return after;
        if (i >= tries) return L"(changed while photographed) " + before + L" -> " + after;
        before = after;
    }
}
