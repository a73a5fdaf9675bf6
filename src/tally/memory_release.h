// Gives freed memory back to the system. With several threads the C library may keep a heap
// per thread, and what a worker's listing held stays in that worker's heap once freed: each
// worker would keep as much as the largest listing it received, and the walk's memory would
// grow with the number of workers rather than with the largest folder.
#pragma once

namespace tj::tally {

// Where the C library keeps no such heaps, does nothing.
void releaseFreedMemory();

// Before threads start: the C library keeps at most four such heaps, which the threads share,
// so that what one thread freed serves the others. Two held peak memory lowest but cost the
// threads a tenth more CPU time in waiting for each other's heap.
void shareHeapsBetweenThreads();

}  // namespace tj::tally
