// What the C library of the WebAssembly build lacks and the engine's sources
// name. A module runs on one thread of a page or of Node, with no CPU set to
// ask for.

#include <sched.h>
#include <sys/types.h>

#include <bit>
#include <cerrno>
#include <cstddef>

extern "C" {

// No CPU affinity: available_cores() falls back to the thread library's count.
// Only --threads 0 asks, and the page's session runs one thread.
int sched_getaffinity(pid_t, std::size_t, cpu_set_t*) {
    errno = ENOSYS;
    return -1;
}

// The count behind CPU_COUNT: the set bits of the set's `size` bytes.
int __sched_cpucount(std::size_t size, const cpu_set_t* set) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(set);
    int count = 0;
    for (std::size_t i = 0; i < size; ++i) count += std::popcount(bytes[i]);
    return count;
}

}  // extern "C"
