// The core without the exports: what a failure to start the writer leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "boundary.h"
#include "core.h"
#include "stream.h"

namespace {

// The first start of the writer fails, as when the process has no room for
// another thread.
class unstartable_core : public logging::core {
public:
    int starts = 0;

protected:
    void start_writer() override {
        if (++starts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        logging::core::start_writer();
    }
};

int log(logging::core &c, int severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = c.message(severity, format, args);
    va_end(args);
    return r;
}

std::string contents(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
    return text;
}

TEST(Core, WriterThatCannotStartLeavesNothingQueued) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        unstartable_core c;
        auto *s = new logging::io_stream(f);
        s->format = "${message}";
        ASSERT_GE(c.attach(s), 0);
        EXPECT_THROW(log(c, 4, "refused"), std::system_error);
        c.flush();  // returns: nothing is waiting for a writer
        EXPECT_EQ(log(c, 4, "written"), 0);
        c.flush();
        EXPECT_EQ(c.starts, 2);
        EXPECT_EQ(contents(f), "written\n");
    }
    std::fclose(f);
}

TEST(Core, WriterThatNeverStartsStillLetsTheCoreEnd) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        unstartable_core c;
        auto *s = new logging::io_stream(f);
        ASSERT_GE(c.attach(s), 0);
        EXPECT_THROW(log(c, 4, "refused"), std::system_error);
        c.flush();
    }  // destroying the core neither waits nor aborts
    EXPECT_EQ(contents(f), "");
    std::fclose(f);
}

// A filter change that has begun before another thread attaches the stream
// is still seen by the core's quick check of the severities it accepts.
TEST(Core, FilterChangedWhileTheStreamIsAttachedIsSeen) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        logging::core c;
        auto *s = new logging::io_stream(f);
        s->filter = 2;
        HANDLE changing = CreateEventW(nullptr, TRUE, FALSE, nullptr), attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread setter([&] {
            logging::edit_settings(*s, [&](logging::stream &st) {
                SetEvent(changing);
                WaitForSingleObject(attached, 300);  // the attach waits for the change, or races it
                st.filter = 1;
            });
        });
        WaitForSingleObject(changing, INFINITE);
        ASSERT_GE(c.attach(s), 0);
        SetEvent(attached);
        setter.join();
        CloseHandle(changing);
        CloseHandle(attached);
        EXPECT_EQ(s->filter, 1);
        EXPECT_EQ(log(c, 1, "accepted"), 0);
        EXPECT_EQ(log(c, 2, "refused"), -3);
    }
    std::fclose(f);
}

TEST(Boundary, NoExceptionGetsThrough) {
    EXPECT_EQ(logging::guarded(-3, [] { return 5; }), 5);
    EXPECT_EQ(logging::guarded(-3, []() -> int { throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)); }), -3);
    EXPECT_EQ(logging::guarded(-3, []() -> int { throw 7; }), -3);  // not a standard exception either
}

}  // namespace
