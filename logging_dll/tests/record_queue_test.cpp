// Queued texts: each record keeps its own bytes wherever its text landed
// (end of a chunk, a chunk of its own, a spare), through swaps and reuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_queue.h"

namespace {

using logging::record_queue;

std::string text_of(std::size_t length, char first) {
    std::string t(length, ' ');
    for (std::size_t i = 0; i < length; ++i) t[i] = static_cast<char>(first + i % 23);
    return t;
}

TEST(RecordQueue, EveryTextKeepsItsBytesAcrossChunksAndReuse) {
    const std::size_t chunk = record_queue::chunk_bytes;
    // Lengths that end a chunk exactly, overflow it by one, need a chunk of
    // their own, are empty, and many short ones that fill several chunks.
    std::vector<std::size_t> lengths = {0, 1, chunk - 1, 1, chunk, chunk + 1, 3 * chunk, 0, 7};
    for (int i = 0; i < 5000; ++i) lengths.push_back(70 + i % 13);

    record_queue callers, writer;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            texts.push_back(text_of(lengths[i], static_cast<char>('A' + (i + round) % 26)));
            callers.append(texts.back().data(), texts.back().size()).severity = static_cast<int>(i);
        }
        writer.swap(callers);  // what the writer does with a batch
        ASSERT_TRUE(callers.empty());
        ASSERT_EQ(writer.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(writer[i].message, texts[i]) << "round " << round << ", record " << i;
            ASSERT_EQ(writer[i].severity, static_cast<int>(i));
        }
        writer.recycle();
        EXPECT_TRUE(writer.empty());
    }
}

TEST(RecordQueue, DropLastTakesBackTheRecordWhereverItsTextWent) {
    record_queue q;
    const std::string first = text_of(record_queue::chunk_bytes - 10, 'a');
    q.append(first.data(), first.size());
    for (std::size_t length : {std::size_t{5}, std::size_t{50}, 2 * record_queue::chunk_bytes}) {
        const std::string dropped = text_of(length, 'x');
        const char *dropped_at = q.append(dropped.data(), dropped.size()).message.data();
        q.drop_last();
        const std::string kept = text_of(8, 'k');
        q.append(kept.data(), kept.size());
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].message, first);
        EXPECT_EQ(q[1].message, kept) << "after dropping " << length << " bytes";
        // The dropped text's room is taken again, not left as a gap.
        EXPECT_EQ(q[1].message.data(), dropped_at) << "after dropping " << length << " bytes";
        q.drop_last();
    }
}

}  // namespace
