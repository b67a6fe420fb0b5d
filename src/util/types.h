#pragma once

namespace tessmarin {

// Sums of microseconds over a whole benchmark run, and the elapsed time of one
// search, are kept in 128 bits so that no realistic run can overflow them.
__extension__ typedef unsigned __int128 u128;

}  // namespace tessmarin
