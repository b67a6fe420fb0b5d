#pragma once

namespace tessmarin {

// What a new tile may be: a 2 with probability `p2` and a 4 with `p4`. The
// default, a 2 every time, is the game the search was built for; the
// standard game spawns a 4 one time in ten.
struct SpawnModel {
    float p2 = 1.0f;
    float p4 = 0.0f;

    // The model for a probability of a 2 in [0, 1]; the 4's is 1 - p2, rounded
    // to single precision like every other operation of the search.
    static constexpr SpawnModel with_p2(float p2) { return {p2, 1.0f - p2}; }

    // Whether a 4 is never spawned: the search then runs exactly as the
    // 2-only search, with no extra work.
    constexpr bool twos_only() const { return p4 == 0.0f; }
};

}  // namespace tessmarin
