#pragma once
// Waiting for a condition while events flow, for gtest. QtTest's QTRY_ macros report to QtTest: under gtest a
// wait that runs out only returns from the test, which then passes.
#include <QElapsedTimer>
#include <QTest>

namespace tk::test {

template <class Done> bool WaitFor(Done done, int ms) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > ms) return done();
        QTest::qWait(10);
    }
    return true;
}

} // namespace tk::test

#define TK_ASSERT_EVENTUALLY(condition, ms)                                                                            \
    ASSERT_TRUE(::tk::test::WaitFor([&] { return static_cast<bool>(condition); }, (ms)))                               \
        << "not true after " << (ms) << " ms: " #condition
#define TK_EXPECT_EVENTUALLY(condition, ms)                                                                            \
    EXPECT_TRUE(::tk::test::WaitFor([&] { return static_cast<bool>(condition); }, (ms)))                               \
        << "not true after " << (ms) << " ms: " #condition
