#pragma once

#include <cstddef>
#include <memory>
#include <new>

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

template <typename T>
using TableArray = std::unique_ptr<T[], UnmapTable<T>>;

// `count` zeroed T in such memory (T must be valid as zero bytes), or none
// when the system refuses the memory.
template <typename T>
TableArray<T> map_table_array(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    return TableArray<T>(static_cast<T*>(map_table_memory(bytes)), UnmapTable<T>{bytes});
}

// The same for the first memory of a table, which has nothing to fall back
// on: throws std::bad_alloc when the system refuses it.
template <typename T>
TableArray<T> map_first_table_array(std::size_t count) {
    TableArray<T> array = map_table_array<T>(count);
    if (!array) throw std::bad_alloc();
    return array;
}

}  // namespace tessmarin
