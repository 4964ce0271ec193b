#pragma once
// Huge pages for the heap. A full element list holds hundreds of megabytes in
// small allocations; with transparent huge pages given only on request (the
// usual kernel setting) every new 4 KB page of the heap costs a page fault of
// its own, which dominates big loads on virtual machines. glibc requests huge
// pages for its heap when its tunable is set at process start, so the program
// starts itself once more with it.
#include <optional>
#include <string>

namespace fv {

// The GLIBC_TUNABLES value to restart with, or nothing when a restart would
// not help: the kernel does not give huge pages on request ("[madvise]" is the
// selected mode in `thpMode`), the tunable is set already, or the process runs
// under a tool that must not lose it (valgrind preloads its own libraries).
std::optional<std::string> hugeHeapPagesTunables(const char *tunables, const std::string &thpMode,
                                                 const char *preload);

// Restarts the program (same arguments, same process ID) with huge heap pages
// when that helps; returns when it does not or when the restart fails. Call it
// first thing in main, before any thread or file exists.
void preferHugeHeapPages(char **argv);

// Whether this process was started with huge heap pages requested.
bool hugeHeapPagesRequested();

} // namespace fv
