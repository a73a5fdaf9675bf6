// Whether a bound on the tool's peak memory means anything in this build. Built with
// AddressSanitizer, every block carries guard zones and freed memory waits in a quarantine of
// its own; ThreadSanitizer keeps shadow memory beside all of it. So the tool's peak says
// nothing of the tool as it is used: the checks that measure memory check the rest of the run
// there, and the bound only in the build for use.
#pragma once

namespace tj::test {

#ifdef TJ_SANITIZED
inline constexpr bool kMemoryBoundsHold = false;
#else
inline constexpr bool kMemoryBoundsHold = true;
#endif

}  // namespace tj::test
