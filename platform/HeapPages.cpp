/*
 * Decides whether to re-execute the program through /proc/self/exe, with the same argv and glibc's
 * huge-page heap tunable added to GLIBC_TUNABLES. hugeHeapPagesTunables makes the decision from
 * its three inputs alone. preferHugeHeapPages reads those inputs from the environment and the
 * kernel's transparent-huge-page file, and hugeHeapPagesRequested later reports what the process
 * was started with.
 */
#include "platform/HeapPages.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fv {

namespace {
constexpr const char *kTunable = "glibc.malloc.hugetlb";
// Set before execv, so the restarted process returns at once instead of restarting again.
constexpr const char *kRestarted = "FELVARO_HEAP_RESTARTED";
} // namespace

std::optional<std::string> hugeHeapPagesTunables(const char *tunables, const std::string &thpMode,
                                                 const char *preload) {
  if (thpMode.find("[madvise]") == std::string::npos) return std::nullopt;
  if (preload && std::strstr(preload, "vgpreload")) return std::nullopt;
  const std::string current = tunables ? tunables : "";
  if (current.find(kTunable) != std::string::npos) return std::nullopt;
  // Other tunables are kept: "a=1" becomes "a=1:glibc.malloc.hugetlb=1", and an unset value
  // becomes "glibc.malloc.hugetlb=1".
  return current.empty() ? std::string(kTunable) + "=1" : current + ':' + kTunable + "=1";
}

void preferHugeHeapPages(char **argv) {
#if defined(__linux__) && defined(__GLIBC__)
  if (!argv || !argv[0] || std::getenv(kRestarted)) return;
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream mode;
  mode << file.rdbuf();
  const auto tunables = hugeHeapPagesTunables(std::getenv("GLIBC_TUNABLES"), mode.str(), std::getenv("LD_PRELOAD"));
  if (!tunables) return;
  setenv("GLIBC_TUNABLES", tunables->c_str(), 1);
  setenv(kRestarted, "1", 1);
  execv("/proc/self/exe", argv);
  // The restart failed: go on with the heap as it is.
#else
  (void)argv;
#endif
}

bool hugeHeapPagesRequested() {
  const char *tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, kTunable);
}

} // namespace fv
