#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

/** A bounded, lock-free queue of small trivially copyable commands.

    Any thread may push (the message thread, a host's automation thread, or the audio thread
    itself when a parameter changes there); only the audio thread pops. Neither side ever
    waits or allocates: a push into a full queue fails and says so. This is D. Vyukov's bounded
    queue: every cell carries a sequence number that tells producers and the consumer whose
    turn it is.
*/
template <typename Command, size_t Capacity>
class RealtimeCommandQueue
{
    static_assert ((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    static_assert (std::is_trivially_copyable_v<Command>, "commands are copied byte by byte");

public:
    RealtimeCommandQueue() noexcept
    {
        for (size_t i = 0; i < Capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Any thread. False when the queue is full. */
    bool push (const Command& command) noexcept
    {
        auto position = enqueuePosition.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & (Capacity - 1)];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.command = command;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    /** Any thread: builds a command of the given type, lets `setFields` fill in the rest, and
        pushes it. False when the queue is full. */
    template <typename Type, typename SetFields>
    bool pushNew (Type type, SetFields&& setFields) noexcept
    {
        Command command {};
        command.type = type;
        setFields (command);
        return push (command);
    }

    template <typename Type>
    bool pushNew (Type type) noexcept
    {
        return pushNew (type, [] (Command&) {});
    }

    /** Consumer thread only. False when nothing is waiting. */
    bool pop (Command& command) noexcept
    {
        auto& cell = cells[dequeuePosition & (Capacity - 1)];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);

        if ((std::ptrdiff_t) sequence - (std::ptrdiff_t) (dequeuePosition + 1) < 0)
            return false;

        command = cell.command;
        cell.sequence.store (dequeuePosition + Capacity, std::memory_order_release);
        ++dequeuePosition;
        return true;
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        Command command {};
    };

    std::array<Cell, Capacity> cells;
    alignas (64) std::atomic<size_t> enqueuePosition { 0 };
    alignas (64) size_t dequeuePosition = 0;
};
