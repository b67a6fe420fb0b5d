#include "search/tables/table_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessmarin {

#ifdef __EMSCRIPTEN__
// WebAssembly has no huge pages, and emscripten's mmap can unmap only a whole
// mapping (trimming one would leak it): the table takes one zeroed mapping as
// it comes, 64 KiB aligned, and gives it back whole.
void* map_table_memory(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}
#else
namespace {

// Transparent huge pages cover only whole, aligned 2 MiB blocks of a mapping.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

}  // namespace

void* map_table_memory(std::size_t bytes) {
    const std::size_t padded = bytes + HUGE_PAGE_BYTES;
    void* memory =
        mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Trim the mapping to the aligned part: the pages before and after it go back.
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned != start) munmap(memory, aligned - start);
    const std::size_t tail = padded - (aligned - start) - bytes;
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}
#endif

void unmap_table_memory(void* memory, std::size_t bytes) { munmap(memory, bytes); }

}  // namespace tessmarin
