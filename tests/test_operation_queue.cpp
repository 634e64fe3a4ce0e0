// The operation queue: its limit, cancellation, letting go of a queue, and its count observers.
#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace tessaly;

namespace {

// Measures overlap. running counts operations inside main(), peak keeps the most seen at once, and
// ran counts those finished. The counters are the test's atomics, which must outlive the queue's
// work.
class RecordingOperation : public Operation {
public:
    explicit RecordingOperation(std::atomic<int> &running, std::atomic<int> &peak, std::atomic<int> &ran,
                                std::chrono::milliseconds work = std::chrono::milliseconds(20))
        : running_(running), peak_(peak), ran_(ran), work_(work)
    {
    }
    void main() override
    {
        const int now = ++running_;
        int seen = peak_.load();
        // Raises peak to now unless another thread set it higher; a failed compare_exchange_weak
        // reloads seen. For example, with peak 1 and now 2 the loop stores 2, and with peak 2 and
        // now 2 it stops without writing.
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        // The sleep keeps each operation running long enough for others to start beside it, so the
        // peak shows real overlap.
        std::this_thread::sleep_for(work_);
        --running_;
        ++ran_;
    }

private:
    std::atomic<int> &running_, &peak_, &ran_;
    std::chrono::milliseconds work_;
};

TEST(OperationQueue, RunsAtMostTheAllowedNumberAtOnce)
{
    for (int limit : {1, 2}) {
        std::atomic<int> running{0}, peak{0}, ran{0};
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(limit);
        for (int i = 0; i < 6; ++i)
            queue.addOperation(std::make_shared<RecordingOperation>(running, peak, ran));
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(ran.load(), 6);
        // The peak must equal the limit, not merely stay under it: six 20 ms operations give the
        // queue time to fill every slot.
        EXPECT_EQ(peak.load(), limit);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueue, DropsOperationsCancelledBeforeTheyStartAndReportsCounts)
{
    std::atomic<int> running{0}, peak{0}, ran{0};
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::mutex countsMutex;
    std::vector<int> counts;
    // Counts may be reported from worker threads, hence the mutex; the observation object stays
    // alive to the end so reports keep arriving.
    const OperationQueue::CountObservation observation = queue.observeOperationCount([&](int count) {
        std::lock_guard lock(countsMutex);
        counts.push_back(count);
    });
    // With a limit of 1, this 100 ms operation holds the only slot, so second is still queued when
    // everything is cancelled.
    auto first = std::make_shared<RecordingOperation>(running, peak, ran, std::chrono::milliseconds(100));
    queue.addOperation(first);
    auto second = std::make_shared<RecordingOperation>(running, peak, ran);
    queue.addOperation(second);
    EXPECT_EQ(queue.operationCount(), 2);
    queue.cancelAllOperations();
    EXPECT_TRUE(first->isCancelled());
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_LE(ran.load(), 1); // the first may have started; the second never runs
    std::lock_guard lock(countsMutex);
    ASSERT_FALSE(counts.empty());
    // Whatever counts came on the way, the last one must be 0 once the queue has drained.
    EXPECT_EQ(counts.back(), 0);
}

// Runs until its gate opens, then does what it was given; tells when it has started and ended.
class GatedOperation : public Operation {
public:
    explicit GatedOperation(std::shared_future<void> gate, std::function<void()> work = {})
        : gate_(std::move(gate)), work_(std::move(work))
    {
    }
    // started_ is set before the wait, so a test knows the operation holds a slot while still
    // blocked; work_ runs only after the gate opens.
    void main() override
    {
        started_.set_value();
        gate_.wait();
        if (work_)
            work_();
        ended_.set_value();
    }
    // As std::promise allows, each future can be taken only once; tests take them before adding
    // the operation.
    std::future<void> started() { return started_.get_future(); }
    std::future<void> ended() { return ended_.get_future(); }

private:
    std::shared_future<void> gate_;
    std::function<void()> work_;
    std::promise<void> started_, ended_;
};

// An upper bound on every wait, so a hang fails the test instead of stalling it.
constexpr auto kPatience = std::chrono::seconds(10);

// A limit of 0 checks readiness without waiting.
bool within(const std::future<void> &future, std::chrono::milliseconds limit = kPatience)
{
    return future.wait_for(limit) == std::future_status::ready;
}

TEST(OperationQueue, LettingGoNeitherCancelsNorWaitsAndTheWorkStillRuns)
{
    std::promise<void> gate;
    auto first = std::make_shared<GatedOperation>(gate.get_future().share());
    std::promise<void> open;
    open.set_value();
    auto second = std::make_shared<GatedOperation>(open.get_future().share());
    std::future<void> firstStarted = first->started(), firstEnded = first->ended(),
                      secondEnded = second->ended();

    auto queue = std::make_unique<OperationQueue>();
    queue->addOperation(first);
    queue->addOperation(second);
    ASSERT_TRUE(within(firstStarted));
    // The queue is dropped on another thread, so if dropping it did wait for the blocked
    // operation, this thread could still open the gate and the test would fail instead of hanging.
    std::future<void> letGo = std::async(std::launch::async, [&queue] { queue.reset(); });
    const bool returnedAtOnce = within(letGo, std::chrono::milliseconds(2000));
    gate.set_value();
    letGo.wait();

    EXPECT_TRUE(returnedAtOnce) << "letting the queue go waited for its running operation";
    EXPECT_TRUE(within(firstEnded));
    EXPECT_TRUE(within(secondEnded)) << "the operation queued behind it was dropped";
    EXPECT_FALSE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
}

TEST(OperationQueue, AWorkerThatHoldsTheLastReferenceLetsTheQueueGo)
{
    auto queue = std::make_shared<OperationQueue>();
    std::promise<void> gate;
    std::shared_ptr<OperationQueue> heldByTheWork = queue;
    // The work resets heldByTheWork, the queue's last owner once queue is reset, so the queue is
    // destroyed from inside its own running operation and must not deadlock.
    auto operation = std::make_shared<GatedOperation>(gate.get_future().share(),
                                                      [&heldByTheWork] { heldByTheWork.reset(); });
    std::future<void> ended = operation->ended();
    queue->addOperation(operation);
    queue.reset(); // from here on the running operation owns the queue alone
    gate.set_value();
    EXPECT_TRUE(within(ended));
    EXPECT_EQ(heldByTheWork, nullptr);
}

TEST(OperationQueue, ReleasedQueuesAreCancelledAndAwaitedAtShutDown)
{
    std::promise<void> gate;
    const std::shared_future<void> gateOpens = gate.get_future().share();
    auto running = std::make_shared<GatedOperation>(gateOpens);
    auto waiting = std::make_shared<GatedOperation>(gateOpens);
    std::future<void> started = running->started(), waitingEnded = waiting->ended();
    auto queue = std::make_unique<OperationQueue>();
    queue->addOperation(running);
    queue->addOperation(waiting);
    ASSERT_TRUE(within(started));
    // Released while one operation runs and another waits behind it.
    queue.reset();

    // Run asynchronously, so this thread can see shut-down still waiting and then open the gate
    // for it.
    std::future<void> shutDown =
        std::async(std::launch::async, [] { OperationQueue::cancelAndWaitForReleasedQueues(); });
    EXPECT_FALSE(within(shutDown, std::chrono::milliseconds(100)))
        << "did not wait for the running operation";
    // Shut-down must mark the running operation cancelled yet still wait for it to return.
    EXPECT_TRUE(running->isCancelled());
    gate.set_value();
    EXPECT_TRUE(within(shutDown));
    // Checked without waiting: the queued operation was cancelled and must never have run.
    EXPECT_FALSE(within(waitingEnded, std::chrono::milliseconds(0))) << "a cancelled queued operation ran";
}

TEST(OperationQueue, ACountObservationEndsExactlyOnce)
{
    OperationQueue queue;
    // The notice of the addition comes before the operation can end, so that the counts arrive in
    // order (notices from different threads may otherwise cross).
    const auto runOne = [&queue] {
        std::promise<void> gate;
        queue.addOperation(std::make_shared<GatedOperation>(gate.get_future().share()));
        gate.set_value();
        queue.waitUntilAllOperationsAreFinished();
    };

    std::atomic<int> firstCalls{0}, secondCalls{0};
    OperationQueue::CountObservation first = queue.observeOperationCount([&](int) { ++firstCalls; });
    OperationQueue::CountObservation second = queue.observeOperationCount([&](int) { ++secondCalls; });
    runOne();
    EXPECT_EQ(firstCalls, 2); // added, then ended
    EXPECT_EQ(secondCalls, 2);

    // Removing twice, and removing a moved-from registration, must not end anybody else's.
    first.remove();
    first.remove();
    // Moving leaves second empty, so its remove() must not touch the registration now held by
    // moved.
    OperationQueue::CountObservation moved = std::move(second);
    second.remove();
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(moved.isActive());
    runOne();
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 4);

    {
        // Destroying a registration ends it just as remove() does, so the next run adds no calls.
        const OperationQueue::CountObservation scoped = std::move(moved);
    }
    runOne();
    EXPECT_EQ(secondCalls, 4);

    // The export's pattern: the observer ends its own registration when the count reaches 0.
    std::atomic<int> selfCalls{0};
    OperationQueue::CountObservation self;
    // The observer removes itself from inside its own call, so such a removal must not wait for
    // that call. The first run gives counts 1 and 0, two calls; the second gives none.
    self = queue.observeOperationCount([&](int count) {
        ++selfCalls;
        if (count == 0)
            self.remove();
    });
    runOne();
    runOne();
    EXPECT_EQ(selfCalls, 2);
    EXPECT_FALSE(self.isActive());
}

TEST(OperationQueue, RemovalWaitsForACallUnderWayAndMayOutliveTheQueue)
{
    auto queue = std::make_unique<OperationQueue>();
    std::promise<void> open;
    open.set_value();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::promise<void> entered;
    std::atomic<bool> callEnded{false};
    OperationQueue::CountObservation observation = queue->observeOperationCount([&](int) {
        // Calls on the test's own thread return at once, so only a worker thread's call blocks for
        // 200 ms.
        if (std::this_thread::get_id() == mainThread)
            return;
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        callEnded = true;
    });
    queue->addOperation(std::make_shared<GatedOperation>(open.get_future().share()));
    ASSERT_TRUE(within(entered.get_future()));
    // Removal must wait for the worker's call under way, so callEnded is already true when it
    // returns.
    observation.remove();
    EXPECT_TRUE(callEnded) << "removal returned while the observer was still running";

    OperationQueue::CountObservation late = queue->observeOperationCount([](int) {});
    queue->waitUntilAllOperationsAreFinished();
    queue.reset();
    // The queue is already destroyed; removing the registration must still work and leave it
    // inactive.
    late.remove();
    EXPECT_FALSE(late.isActive());
}

} // namespace
