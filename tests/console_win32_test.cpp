// The console's endings on Windows. Wine's GenerateConsoleCtrlEvent sends only Ctrl+C and
// Ctrl+Break; a closing console, a logoff and a shutdown are handed to the handler here as the
// system hands them, on a thread of their own.
#include <windows.h>

#include <gtest/gtest.h>

#include "console.h"
#include "win32/console_events.h"

namespace {

// The system ends a process about 5 seconds after a closing console's event, 20 seconds after
// a logoff's or a shutdown's (HandlerRoutine's documentation); the handler returns before.
TEST(ConsoleEvents, EachEventIsHeldForLessThanTheSystemAllows) {
    struct Row {
        DWORD type;
        const char* what;
        unsigned long limit;  // 0: the handler returns at once
    } rows[] = {
        {CTRL_C_EVENT, "Ctrl+C", 0},
        {CTRL_BREAK_EVENT, "Ctrl+Break", 0},
        {CTRL_CLOSE_EVENT, "a closing console", 5000},
        {CTRL_LOGOFF_EVENT, "a logoff", 20000},
        {CTRL_SHUTDOWN_EVENT, "a shutdown", 20000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unsigned long wait = plat::ClosingWaitMs(r.type);
        if (r.limit == 0) {
            EXPECT_EQ(0ul, wait);
        } else {
            EXPECT_GT(wait, 0ul) << "the cleanup would get no time";
            // A second for the system's own work after the handler returns.
            EXPECT_LE(wait, r.limit - 1000) << "the system would end the process first";
        }
    }
}

struct Call {
    DWORD type;
    int returned = -1;
};

DWORD WINAPI CallHandler(void* p) {
    Call* call = static_cast<Call*>(p);
    call->returned = plat::HandleConsoleEvent(call->type);
    return 0;
}

// The handler notes the interrupt at once and, for a closing console, holds the process until
// the main thread says it has settled; for Ctrl+C it returns at once.
TEST(ConsoleEvents, AClosingConsoleIsHeldUntilTheProgramHasSettled) {
    for (DWORD type : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        SCOPED_TRACE(type);
        plat::CatchInterrupt();
        ASSERT_FALSE(plat::Interrupted());
        Call call = {type};
        HANDLE thread = CreateThread(nullptr, 0, CallHandler, &call, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        // The interrupt is noted first of all: the main thread stops at its next write.
        while (!plat::Interrupted() && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) SwitchToThread();
        EXPECT_TRUE(plat::Interrupted());
        // A second is a fraction of the hold, and ages for a handler that does not hold.
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 1000))
            << "the handler returned before the program settled: the system would end it mid-cleanup";
        plat::InterruptSettled();
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 60000));
        EXPECT_EQ(TRUE, call.returned);
        CloseHandle(thread);
    }
}

// A main thread that never settles (stuck in a write to a dead disk) does not hold the
// handler past the bound: it returns, and the system ends the process then.
TEST(ConsoleEvents, AProgramThatNeverSettlesIsHeldOnlyForTheBound) {
    plat::CatchInterrupt();
    Call call = {CTRL_CLOSE_EVENT};
    HANDLE thread = CreateThread(nullptr, 0, CallHandler, &call, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 60000)) << "the handler waits forever";
    EXPECT_EQ(TRUE, call.returned);
    EXPECT_TRUE(plat::Interrupted());
    CloseHandle(thread);
}

TEST(ConsoleEvents, CtrlCAndCtrlBreakAreOnlyNoted) {
    for (DWORD type : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        plat::CatchInterrupt();
        Call call = {type};
        HANDLE thread = CreateThread(nullptr, 0, CallHandler, &call, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        // Nothing settles here: only a handler that does not wait for it returns.
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 60000));
        EXPECT_EQ(TRUE, call.returned);
        EXPECT_TRUE(plat::Interrupted());
        CloseHandle(thread);
    }
}

}  // namespace
