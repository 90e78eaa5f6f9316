// The worker a monitor's exchanges run on: items in the order given, one at
// a time, never on the thread that gave them; stopping drops what has not
// begun and waits for what runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/WorkQueue.h"

namespace {

TEST(WorkQueue, RunsItemsInOrderOffTheCallersThreadAndStopDropsWhatHasNotBegun) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> ran;
    bool release = false;
    bool blocking = false;
    std::thread::id worker;
    {
        CWorkQueue queue;
        // The first item holds the worker until released: the others queue behind it.
        ASSERT_TRUE(queue.Post([&] {
            std::unique_lock<std::mutex> guard(lock);
            worker = std::this_thread::get_id();
            blocking = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            ran.push_back(0);
        }));
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(queue.Post([&, i] {
                std::lock_guard<std::mutex> guard(lock);
                ran.push_back(i);
                changed.notify_all();
            }));
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return blocking; });
        }
        EXPECT_EQ(queue.Pending(), 4u);
        {
            std::lock_guard<std::mutex> guard(lock);
            release = true;
        }
        changed.notify_all();
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ran.size() == 4; });
        }
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_NE(worker, std::this_thread::get_id());

        // Stopped while an item runs (here by the item itself): it ends, the
        // one behind it never starts, nothing more is taken, and the queue's
        // end waits for its thread.
        bool started = false, go = false;
        ASSERT_TRUE(queue.Post([&] {
            std::unique_lock<std::mutex> guard(lock);
            started = true;
            changed.notify_all();
            changed.wait(guard, [&] { return go; });
            ran.push_back(4);
            queue.Stop();
        }));
        ASSERT_TRUE(queue.Post([&] { ran.push_back(5); }));
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return started; });
            go = true;
        }
        changed.notify_all();
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
