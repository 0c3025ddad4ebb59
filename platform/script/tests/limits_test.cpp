// The bounds on what a running script may take: memory, stack and steps.

#include <gtest/gtest.h>

#include <pthread.h>

#include "platform/script/tests/support.h"

namespace {

using namespace script_test;

// The line and number of the error T raises, run under limits.
std::pair<long, long> errorOf(const std::string& code, const script::Limits& limits) {
    Engine e;
    e.setLimits(limits);
    e.addCode(code);
    try {
        e.run("T");
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.description, "Out of memory");
        return {err.number, err.line};
    }
    return {0, 0};
}

TEST(ScriptErrors, ValuesPastTheEnginesLimitsAreOutOfMemory) {
    // The doubling loop would want 2^40 bytes; the default limits stop it at 64 MiB.
    EXPECT_EQ(errorOf("Function T()\ns = \"x\"\nFor i = 1 To 40\ns = s & s\nNext\nEnd Function", {}),
              std::make_pair(7L, 4L));
    EXPECT_EQ(errorOf("Function T()\ns = \"x\"\nFor i = 1 To 40\ns = s & s & \"y\"\nNext\nEnd Function", {}),
              std::make_pair(7L, 4L));

    script::Limits small;
    small.maxStringBytes = 1000;
    small.maxValueBytes = 64 * 1024;
    const struct {
        const char* code;
        long line;
    } rows[] = {
        {"Function T()\nT = Space(1001)\nEnd Function", 2},
        {"Function T()\nT = String(600, \"\xc3\xa9\")\nEnd Function", 2},  // 1200 bytes of UTF-8
        {"Function T()\ns = Space(600)\nT = s & s\nEnd Function", 3},
        {"Function T()\ns = Space(600)\nT = Replace(\"aa\", \"a\", s)\nEnd Function", 3},
        {"Function T()\nT = Join(Array(Space(600), Space(600)))\nEnd Function", 2},
        {"Function T()\nReDim a(10000)\nEnd Function", 2},
        {"Function T()\nDim a(10)\nReDim Preserve a(10000)\nEnd Function", 3},
        // Many strings below the one-string bound still pass the total.
        {"Function T()\nDim a(200)\nFor i = 0 To 200\na(i) = Space(900) & i\nNext\nEnd Function", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(errorOf(row.code, small), std::make_pair(7L, row.line));
    }
}

TEST(ScriptErrors, OutOfMemoryCanBeTrappedAndFreesWhatItHeld) {
    script::Limits small;
    small.maxStringBytes = 1 << 20;
    small.maxValueBytes = 4 << 20;
    Engine e;
    e.setLimits(small);
    e.addCode(
        "Function Grow()\nOn Error Resume Next\ns = \"x\"\nDo\ns = s & s\nLoop While Err.Number = 0\n"
        "Grow = Err.Number & \" \" & Len(s)\nEnd Function\n");
    EXPECT_EQ(e.run("Grow").toString(), "7 1048576");
    // What one run held is given back: the next runs meet the same bound, not a lower one.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(e.run("Grow").toString(), "7 1048576");
    e.reset();
    EXPECT_EQ(e.limits().maxValueBytes, small.maxValueBytes);
}

// Deep recursion on a thread with a small stack still ends in error 28, not a crash.
TEST(ScriptErrors, RecursionOnASmallStackIsOutOfStackSpace) {
    struct Job {
        long number = 0;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        Engine e;
        e.addCode("Function R(n)\nR = R(n + 1) + 1\nEnd Function");
        try {
            e.run("R", {Value(1)});
        } catch (const ScriptError& err) {
            static_cast<Job*>(p)->number = err.number;
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.number, 28);
}


// The step bound: loop iterations and procedure calls, counted afresh by each call into the
// engine, and not to be ignored by the script's own error handling.
TEST(ScriptErrors, StepsPastTheHostsBoundStopTheScript) {
    script::Limits bound;
    bound.maxSteps = 100;
    const struct {
        const char* code;
        long line;  // of the error; 0 when T ends within the bound
    } rows[] = {
        {"Function T()\nDo\nLoop\nEnd Function", 2},
        {"Function T()\nWhile True\nWend\nEnd Function", 2},
        {"Function T()\nFor i = 1 To 1E+300\nNext\nEnd Function", 2},
        {"Function T()\nFor Each x In Array(1, 2)\nDo: Loop\nNext\nEnd Function", 3},
        {"Function T()\nOn Error Resume Next\nDo\nx = 1 / 0\nLoop\nT = 1\nEnd Function", 3},
        {"Function R(n)\nIf n > 0 Then R(n - 1): R(n - 1)\nEnd Function\nFunction T()\nR 10\nEnd Function", 2},
        // 99 calls and iterations in all: within the bound.
        {"Function T()\nFor i = 1 To 98\nNext\nEnd Function", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        Engine e;
        e.setLimits(bound);
        e.addCode(row.code);
        for (int run = 0; run < 2; ++run) {  // the second run has the whole bound again
            try {
                e.run("T");
                EXPECT_EQ(row.line, 0);
            } catch (const ScriptError& err) {
                EXPECT_EQ(err.number, script::kStepLimitError);
                EXPECT_EQ(err.description, script::kTextStepLimit);
                EXPECT_EQ(err.line, row.line);
            }
        }
    }
    // Module-level code of addCode is bounded too.
    Engine e;
    e.setLimits(bound);
    EXPECT_THROW(e.addCode("Do\nLoop\n"), ScriptError);
}

}  // namespace
