#pragma once

/**
    A hint that asks the processor to start fetching memory that will be read soon, so that reads
    which would otherwise wait on memory one after another wait together. It changes nothing but
    what is in the cache and costs an instruction; safe on the audio thread.
*/
namespace CacheLines
{
/** Starts fetching the cache line that holds `address`. */
inline void fetch (const void* address) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch (address);
#else
    (void) address;
#endif
}
} // namespace CacheLines
