#pragma once

#include <cstddef>

namespace tessmarin {

// Memory for a table probed at random: a zeroed anonymous mapping that starts
// on a huge-page boundary and asks for huge pages, so that the table needs one
// TLB entry per 2 MiB instead of one per 4 KiB and faults in 2 MiB at a time.
// Its pages arrive only when first touched, and unmapping returns them to the
// system at once. Null when the system refuses the memory.
void* map_table_memory(std::size_t bytes);
void unmap_table_memory(void* memory, std::size_t bytes);

// Deleter of a table's array of T in such memory.
template <typename T>
struct UnmapTable {
    std::size_t bytes = 0;
    void operator()(T* memory) const { unmap_table_memory(memory, bytes); }
};

}  // namespace tessmarin
