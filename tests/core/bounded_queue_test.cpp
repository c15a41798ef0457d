// The queue between the jobs' threads: order, its bound in units, tickets waited for, and the
// ends (close, cancel, take_all) waking whoever waits.

#include "rux/bounded_queue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using rux::BoundedQueue;

// Producers and consumers at once, items of several sizes: every item comes out once, in the
// order it went in, and the queue never held more than its bound allows.
struct FlowCase {
    const char* name;
    std::size_t capacity;
    std::size_t wake_at;
    std::size_t (*units_of)(int);
};

void PrintTo(const FlowCase& flow, std::ostream* out) {
    *out << flow.name;
}

class QueueFlow : public testing::TestWithParam<FlowCase> {};

TEST_P(QueueFlow, EveryItemOnceInOrderWithinTheBound) {
    const FlowCase& flow = GetParam();
    constexpr int count = 20000;
    std::size_t largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, flow.units_of(i));
    BoundedQueue<int> queue(flow.capacity, flow.wake_at);
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(queue.push(i, flow.units_of(i)));
        queue.close();
    });
    std::vector<int> taken;
    std::size_t most_held = 0;
    for (;;) {
        // What the queue holds at this moment, whatever the producer does meanwhile.
        most_held = std::max(most_held, queue.units());
        auto popped = queue.pop();
        if (!popped)
            break;
        EXPECT_EQ(popped->ticket, static_cast<std::uint64_t>(taken.size()));
        taken.push_back(popped->item);
        queue.done(popped->ticket);
    }
    producer.join();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(taken[static_cast<std::size_t>(i)], i);
    EXPECT_LE(most_held, flow.capacity + largest - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, QueueFlow,
    testing::Values(FlowCase{"one_place", 1, BoundedQueue<int>::unbounded,
                             [](int) -> std::size_t { return 1; }},
                    FlowCase{"sixteen_places", 16, BoundedQueue<int>::unbounded,
                             [](int) -> std::size_t { return 1; }},
                    FlowCase{"bytes_woken_at_half", 64 * 1024, 32 * 1024,
                             [](int i) -> std::size_t {
                                 return 1 + static_cast<std::size_t>(i * 37 % 9000);
                             }},
                    FlowCase{"items_larger_than_the_queue", 100, 50,
                             [](int i) -> std::size_t { return i % 5 == 0 ? 250 : 3; }}),
    [](const testing::TestParamInfo<FlowCase>& param) { return std::string(param.param.name); });

// Several workers take from one queue: waiting for one ticket returns only once that item's
// work is done, whichever worker did it and in whatever order the items finish.
TEST(BoundedQueue, WaitDoneReturnsOnlyAfterThatItemsWork) {
    constexpr int count = 2000;
    BoundedQueue<int> queue(64);
    std::vector<std::atomic<bool>> worked(count);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            while (auto popped = queue.pop()) {
                worked[static_cast<std::size_t>(popped->item)].store(true);
                queue.done(popped->ticket);
            }
        });
    }
    // The results are taken in order while the items are still being pushed: a ticket not
    // handed out yet is waited for too.
    std::thread taker([&] {
        for (int i = 0; i < count; ++i) {
            queue.wait_done(static_cast<std::uint64_t>(i));
            EXPECT_TRUE(worked[static_cast<std::size_t>(i)].load()) << i;
        }
    });
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(queue.push(i));
    taker.join();
    queue.wait_idle();
    queue.close();
    for (std::thread& worker : workers)
        worker.join();
}

// Bounding the work in flight: an item counts until it is done, popped or not, so a pusher
// waits for the workers to finish, not only to take.
TEST(BoundedQueue, UntilDoneCountsAnItemUntilItsWorkIsDone) {
    BoundedQueue<int> queue(2, BoundedQueue<int>::unbounded, BoundedQueue<int>::Bound::until_done);
    ASSERT_TRUE(queue.push(0));
    ASSERT_TRUE(queue.push(1));
    const auto first = queue.pop();
    const auto second = queue.pop();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(queue.units(), 2u) << "taken, not done: still in flight";
    std::thread pusher([&] { EXPECT_TRUE(queue.push(2)); });
    queue.done(second->ticket);
    pusher.join();
    EXPECT_EQ(queue.units(), 2u);
    queue.done(first->ticket);
    EXPECT_EQ(queue.units(), 1u);
    EXPECT_EQ(queue.take_all(), std::vector<int>{2});
    EXPECT_EQ(queue.units(), 0u);
}

// Giving up: what no worker took comes back, counts as done, and wait_idle then waits only
// for the item still in a worker's hands.
TEST(BoundedQueue, TakeAllGivesBackWhatNoWorkerTook) {
    BoundedQueue<int> queue;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue.push(i));
    auto in_hand = queue.pop();
    ASSERT_TRUE(in_hand);
    EXPECT_EQ(queue.take_all(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.units(), 0u);
    queue.wait_done(3); // given back: done
    std::atomic<bool> idle{false};
    std::thread waiter([&] {
        queue.wait_idle();
        idle = true;
    });
    queue.done(in_hand->ticket);
    waiter.join();
    EXPECT_TRUE(idle);
}

// Every way of waiting ends when the queue is closed or cancelled: a popper on an empty queue,
// a pusher on a full one; closed, the items queued still come out, cancelled they are dropped.
TEST(BoundedQueue, CloseAndCancelWakeEveryWaiter) {
    BoundedQueue<std::string> empty(1);
    std::thread popper([&] { EXPECT_FALSE(empty.pop()); });
    empty.close();
    popper.join();
    EXPECT_FALSE(empty.push("late")) << "closed: nothing goes in";

    BoundedQueue<std::string> full(1);
    ASSERT_TRUE(full.push("queued"));
    std::thread pusher([&] { EXPECT_FALSE(full.push("waits for room")); });
    full.cancel();
    pusher.join();
    EXPECT_FALSE(full.pop()) << "cancelled: the queued item is dropped";

    BoundedQueue<std::string> draining;
    ASSERT_TRUE(draining.push("a"));
    ASSERT_TRUE(draining.push("b"));
    draining.close();
    EXPECT_EQ(draining.pop()->item, "a");
    EXPECT_EQ(draining.pop()->item, "b");
    EXPECT_FALSE(draining.pop());
}

} // namespace
