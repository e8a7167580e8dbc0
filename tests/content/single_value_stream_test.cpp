// A stream whose producer never answers must not keep its subscribers' captures alive: a model
// load holds its texture streams and their subscribers hold the load.
#include <memory>

#include <gtest/gtest.h>

#include "content/SingleValueStream.h"

namespace holostage {
namespace {

TEST(SingleValueStream, AnAbandonedStreamLetsItsSubscribersGoUntold) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    SingleValueStream<int> stream;
    int told = 0;
    stream.Subscribe([held, &told](const int&) { ++told; },
                     [held, &told](const std::string&) { ++told; });
    held.reset();
    ASSERT_FALSE(watch.expired()) << "a subscriber keeps what it captured until an answer";
    stream.Abandon();
    EXPECT_TRUE(watch.expired()) << "abandoned, the subscriber's captures are freed";
    EXPECT_EQ(told, 0) << "nobody is told anything";
    stream.Resolve(2);
    EXPECT_EQ(told, 0) << "a late answer reaches no one who was let go";
}

}  // namespace
}  // namespace holostage
