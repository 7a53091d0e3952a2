#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <thread>

/** A thread standing in for the host's audio thread: it renders blocks back to back, from the
    moment it is made until it is stopped (or destroyed), and counts them. Tests keep pace with
    these blocks rather than with the clock, so that audio time moves on between their steps
    whatever the speed of the build or the load of the machine. */
class BackgroundAudioThread
{
public:
    /** Starts the thread; it calls `renderBlock` with the block's number (0, 1, ...) for each
        block, rendering no more than `firstBlockLimit` blocks until `renderNoMoreThan` or
        `renderFreely` moves the limit. */
    explicit BackgroundAudioThread (std::function<void (int block)> renderBlock, int firstBlockLimit = INT_MAX)
        : render (std::move (renderBlock)),
          blockLimit (firstBlockLimit),
          thread ([this] { run(); })
    {}

    ~BackgroundAudioThread() { stop(); }

    /** Lets the thread finish the block it is in and joins it. */
    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** False once `stop` has been asked for: other helper threads can end their loops with it. */
    bool isRunning() const { return ! stopping.load(); }

    int getBlocksRendered() const { return blocksRendered.load(); }

    /** Holds the thread once it has rendered `total` blocks in all, until the limit moves on, so
        that a slow step of the test does not leave it thousands of blocks behind. */
    void renderNoMoreThan (int total) { blockLimit.store (total); }

    /** Lifts the limit set with `renderNoMoreThan`. */
    void renderFreely() { blockLimit.store (INT_MAX); }

    /** Waits until `total` blocks in all have been rendered, or the thread is being stopped. */
    void waitUntilRendered (int total) const
    {
        while (blocksRendered.load() < total && isRunning())
            std::this_thread::yield();
    }

    /** Waits until `count` more blocks have been rendered. */
    void waitForBlocks (int count) const { waitUntilRendered (getBlocksRendered() + count); }

private:
    void run()
    {
        while (isRunning())
        {
            const int block = blocksRendered.load();
            if (block >= blockLimit.load())
            {
                std::this_thread::yield();
                continue;
            }
            render (block);
            blocksRendered.store (block + 1);
        }
    }

    std::function<void (int)> render;
    std::atomic<bool> stopping { false };
    std::atomic<int> blocksRendered { 0 };
    std::atomic<int> blockLimit;
    std::thread thread; // last: starts once everything it uses is there
};
