/*
 * Builds the state of a new or forked training run, and turns a state into one flat file and back.
 * encode_state_header appends each field's raw bytes in a fixed order, and save_training_state
 * puts the weights and any coherence sums after them. load_training_state walks the same order
 * with a Reader, the version deciding which later fields it expects, and checks counts before it
 * allocates or indexes by them. The two orders are the file format: a field added to one side must
 * be added at the same place on the other, under a higher version.
 */
#include "train/checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "util/output_file.h"

namespace tessmarin {
namespace {

// Fields and float arrays go to the file just as they lie in memory, so a build for a big-endian
// machine must fail here rather than write files that other machines would misread.
static_assert(std::endian::native == std::endian::little);

// The view's length leaves out the literal's closing zero, so exactly eight bytes are written, and
// the loader skips the same number.
constexpr std::string_view STATE_MAGIC = "TMTRAINS";
// Version 2 adds the count of open stages; a version 1 file (written before
// stages opened one by one) has them all open. Version 3 adds the restarts,
// their pool and the evaluation positions; files of 1 and 2 have none.
// Version 4 adds the two-ply rank (0 in older files).
constexpr std::uint32_t STATE_VERSION = 4;

// The width in the file is that of T as deduced from the argument. Callers therefore cast sizes,
// flags and counts to a fixed type first; passing a bare std::size_t would change the layout.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A cursor over bytes it does not own, so the string behind the view must outlive it. at_ never
// passes the end, which keeps the subtractions below from wrapping, and a read that fails moves
// nothing and leaves its output as it was.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool get(T& value) {
        if (bytes_.size() - at_ < sizeof(T)) return false;
        // A field may start at any byte offset, so it is copied out rather than read through a
        // cast pointer, which could be misaligned.
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool get_floats(float* out, std::size_t count) {
        // Dividing what is left, rather than multiplying count, cannot overflow for a huge count.
        // With 10 bytes left the quotient is 2, so a request for 3 floats is refused.
        if ((bytes_.size() - at_) / sizeof(float) < count) return false;
        std::memcpy(out, bytes_.data() + at_, count * sizeof(float));
        at_ += count * sizeof(float);
        return true;
    }
    std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// A view of the caller's array, not a copy: the floats must stay alive and unchanged until the
// view has been used.
std::string_view float_bytes(const float* data, std::size_t count) {
    return {reinterpret_cast<const char*>(data), count * sizeof(float)};
}

// The whole file, read straight into one string.
Expected<std::string, int> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Expected<std::string, int>::failure(errno);
    std::string bytes;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) bytes.resize(static_cast<std::size_t>(size));
    std::size_t at = 0;
    while (at < bytes.size()) {
        // One call may return less than was asked, so the loop goes on from the bytes already
        // read. pread takes its own offset, so the position that lseek left at the end does not
        // matter.
        const ssize_t n = ::pread(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Reading nothing before the measured size means that the file shrank meanwhile; errno
            // says nothing then, so EIO stands for it. The error is kept before close, which may
            // overwrite errno.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return Expected<std::string, int>::failure(error);
        }
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

TrainingState new_training_state(const TrainingConfig& config) {
    const unsigned features = SYMMETRY_COUNT * static_cast<unsigned>(config.shape.tuples.size());
    // A board's value is the sum of one weight per feature, so the wanted value is shared out
    // among them: with 32 features and an initial value of 320, each weight starts at 10.
    NTupleNetwork network(config.shape, config.initial_value / static_cast<float>(features));
    // The later stages wait until Learner::open_next_stage fills each from the stage below it, so
    // that they start from learned weights and not from the initial value.
    network.set_open_stages(1);
    return TrainingState{config,
                         0,
                         0,
                         0.0,
                         0,
                         Learner(std::move(network), config.rule),
                         RestartPool(config.restart_milestones, config.pool_capacity)};
}

// The parent is taken by value so that its learner, with the large arrays, can be moved out
// instead of copied.
TrainingState fork_training_state(TrainingState parent, const TrainingConfig& config) {
    // Slots belong to milestones by index, and the new configuration may list others, so the
    // parent's boards are not carried over.
    RestartPool pool(config.restart_milestones, config.pool_capacity);
    // With an equal shape the learner moves over whole, open stages and learning rule included.
    // Only the configuration and the pool are new, so config.rule must be the parent's own.
    if (config.shape == parent.config.shape) {
        return TrainingState{config,         parent.games,        parent.moves,
                             parent.seconds, parent.target_games, std::move(parent.learner),
                             std::move(pool)};
    }
    // New stages: every one a copy of the parent's single stage.
    const Learner& from = parent.learner;
    // The zero is only a filler, as the loop below overwrites the weights of each stage.
    Learner learner(NTupleNetwork(config.shape, 0.0f), config.rule);
    NTupleNetwork& network = learner.network();
    // The size of one stage in the new network, also used to read the parent's arrays. The tuples
    // must therefore be the parent's; only the stages may differ.
    const std::size_t n = network.stage_size();
    for (unsigned stage = 0; stage < network.stage_count(); ++stage) {
        const float* w = from.network().weights();
        std::copy(w, w + n, network.stage_weights(stage));
        if (config.rule.coherence) {
            const float* sums = from.coherence();
            // Two sums per weight make a stage's block 2 * n floats: with n = 1000, stage 2 starts
            // at float 4000. The parent must have kept sums too, or there is nothing to copy from.
            std::copy(sums, sums + 2 * n, learner.coherence() + 2 * n * stage);
        }
    }
    return TrainingState{config,         parent.games,        parent.moves,
                         parent.seconds, parent.target_games, std::move(learner),
                         std::move(pool)};
}

std::string encode_state_header(const TrainingState& state) {
    const TrainingConfig& c = state.config;
    std::string out(STATE_MAGIC);
    put(out, STATE_VERSION);
    // The list lengths of the shape and of the milestones take one byte each, so none of these
    // lists may have more than 255 entries.
    put(out, static_cast<std::uint8_t>(c.shape.tuples.size()));
    for (const TupleCells& cells : c.shape.tuples) {
        put(out, static_cast<std::uint8_t>(cells.size()));
        for (const std::uint8_t cell : cells) put(out, cell);
    }
    put(out, static_cast<std::uint8_t>(c.shape.stage_ranks.size()));
    for (const Rank rank : c.shape.stage_ranks) put(out, rank);
    put(out, c.rule.alpha);
    put(out, static_cast<std::uint8_t>(c.rule.coherence));
    put(out, c.initial_value);
    put(out, c.p2);
    put(out, c.seed);
    put(out, c.checkpoint_games);
    put(out, c.eval_games);
    put(out, c.eval_seed);
    put(out, state.games);
    put(out, state.moves);
    put(out, state.seconds);
    put(out, state.target_games);
    // The shape already implies this number. It is stored so that the loader can compare the two
    // before it reads the weights.
    put(out, static_cast<std::uint64_t>(state.learner.network().weight_count()));
    put(out, static_cast<std::uint8_t>(state.learner.network().open_stages()));
    put(out, c.restart_share);
    put(out, c.pool_capacity);
    put(out, static_cast<std::uint8_t>(c.restart_milestones.size()));
    for (const RankSet milestone : c.restart_milestones) put(out, milestone);
    put(out, c.eval_position_games);
    put(out, static_cast<std::uint32_t>(c.eval_positions.size()));
    for (const EvalPosition& p : c.eval_positions) {
        put(out, p.board);
        put(out, p.target);
    }
    // This field lies between the positions and the pool's slots, so in a version 3 file the slots
    // follow the positions directly.
    put(out, c.two_ply_rank);
    // The number of slots is not written, as there is one for each milestone. `added` is kept
    // beside the boards because it alone tells which place of a full ring is replaced next.
    for (const RestartPool::Slot& slot : state.pool.slots()) {
        put(out, slot.added);
        put(out, static_cast<std::uint32_t>(slot.boards.size()));
        for (const Board board : slot.boards) put(out, board);
    }
    return out;
}

// The pool and the arrays are read without a lock, so no training thread may be running. The
// header stays in a named local because the pieces only point at their bytes.
ModeStatus save_training_state(const TrainingState& state, const std::string& path) {
    const std::string header = encode_state_header(state);
    const NTupleNetwork& network = state.learner.network();
    const std::size_t count = network.weight_count();
    std::array<std::string_view, 3> pieces = {header, float_bytes(network.weights(), count), {}};
    if (state.config.rule.coherence) pieces[2] = float_bytes(state.learner.coherence(), 2 * count);
    return replace_file(path, pieces);
}

Expected<TrainingState, std::string> load_training_state(const std::string& path) {
    using Result = Expected<TrainingState, std::string>;
    const auto bytes = read_file(path);
    if (!bytes) return Result::failure(path + ": cannot read it: " + std::strerror(bytes.error()));
    const std::string where = path + ": ";
    const std::string truncated = where + "the file ends too early (truncated?)";
    const std::string_view all = bytes.value();
    // substr cuts at the end of a short file, so an empty or tiny one simply compares unequal
    // here. Once the magic matches, skipping its length below is within range.
    if (all.substr(0, STATE_MAGIC.size()) != STATE_MAGIC) {
        return Result::failure(where + "not a training checkpoint");
    }
    Reader in(all.substr(STATE_MAGIC.size()));
    std::uint32_t version = 0;
    if (!in.get(version)) return Result::failure(truncated);
    if (version < 1 || version > STATE_VERSION) {
        return Result::failure(where + "version " + std::to_string(version) +
                               " of the checkpoint; this program reads " +
                               std::to_string(STATE_VERSION));
    }
    TrainingConfig c;
    std::uint8_t tuple_count = 0;
    if (!in.get(tuple_count)) return Result::failure(truncated);
    for (unsigned t = 0; t < tuple_count; ++t) {
        std::uint8_t size = 0;
        if (!in.get(size) || size > MAX_TUPLE_CELLS) return Result::failure(truncated);
        TupleCells cells(size);
        for (std::uint8_t& cell : cells) {
            if (!in.get(cell)) return Result::failure(truncated);
        }
        c.shape.tuples.push_back(std::move(cells));
    }
    std::uint8_t rank_count = 0;
    if (!in.get(rank_count)) return Result::failure(truncated);
    c.shape.stage_ranks.resize(rank_count);
    for (Rank& rank : c.shape.stage_ranks) {
        if (!in.get(rank)) return Result::failure(truncated);
    }
    // Checked before the stage count is used and before a network is sized from this shape.
    if (const auto fault = shape_fault(c.shape)) {
        return Result::failure(where + "the shape is invalid: " + *fault);
    }
    std::uint8_t coherence = 0;
    std::uint64_t games = 0;
    std::uint64_t moves = 0;
    double seconds = 0.0;
    std::uint64_t target = 0;
    std::uint64_t count = 0;
    // || runs from left to right and stops at the first failure, so this chain reads the fields in
    // file order; reordering the operands would change the format.
    if (!in.get(c.rule.alpha) || !in.get(coherence) || !in.get(c.initial_value) || !in.get(c.p2) ||
        !in.get(c.seed) || !in.get(c.checkpoint_games) || !in.get(c.eval_games) ||
        !in.get(c.eval_seed) || !in.get(games) || !in.get(moves) || !in.get(seconds) ||
        !in.get(target) || !in.get(count)) {
        return Result::failure(truncated);
    }
    // The value a version 1 file keeps, as it has no such byte.
    std::uint8_t open_stages = static_cast<std::uint8_t>(c.shape.stage_count());
    if (version >= 2 && !in.get(open_stages)) return Result::failure(truncated);
    if (open_stages < 1 || open_stages > c.shape.stage_count()) {
        return Result::failure(where + "it has " + std::to_string(open_stages) +
                               " open stages of " + std::to_string(c.shape.stage_count()));
    }
    // Read as a byte and converted here, since copying a byte other than 0 or 1 straight into a
    // bool would be undefined.
    c.rule.coherence = coherence != 0;
    std::vector<RestartPool::Slot> slots;
    if (version >= 3) {
        std::uint8_t milestones = 0;
        std::uint32_t positions = 0;
        if (!in.get(c.restart_share) || !in.get(c.pool_capacity) || !in.get(milestones)) {
            return Result::failure(truncated);
        }
        if (milestones > MAX_MILESTONES) {
            return Result::failure(where + "it has " + std::to_string(milestones) +
                                   " milestones, at most " + std::to_string(MAX_MILESTONES));
        }
        c.restart_milestones.resize(milestones);
        for (RankSet& milestone : c.restart_milestones) {
            if (!in.get(milestone)) return Result::failure(truncated);
        }
        if (!in.get(c.eval_position_games) || !in.get(positions)) {
            return Result::failure(truncated);
        }
        // A position takes 9 bytes in the file, 8 for the board and 1 for the target, whatever the
        // struct's padding. Checking before the resize keeps a damaged count from asking for a
        // huge allocation: 90 bytes left allow at most 10 positions.
        if (positions > in.left() / 9) return Result::failure(truncated);
        c.eval_positions.resize(positions);
        for (EvalPosition& p : c.eval_positions) {
            if (!in.get(p.board) || !in.get(p.target)) return Result::failure(truncated);
        }
        if (version >= 4 && !in.get(c.two_ply_rank)) return Result::failure(truncated);
        if (c.two_ply_rank > MAX_RANK) {
            return Result::failure(where + "its two-ply rank is " + std::to_string(c.two_ply_rank));
        }
        slots.resize(milestones);
        for (RestartPool::Slot& slot : slots) {
            std::uint32_t stored = 0;
            if (!in.get(slot.added) || !in.get(stored)) return Result::failure(truncated);
            // RestartPool::add never shrinks a slot and picks places below the capacity, so boards
            // beyond it would never be replaced. With a capacity of 0 only empty slots pass.
            if (stored > c.pool_capacity) {
                return Result::failure(where + "its pool holds " + std::to_string(stored) +
                                       " boards of a milestone, more than its capacity");
            }
            if (stored > in.left() / 8) return Result::failure(truncated);
            slot.boards.resize(stored);
            for (Board& board : slot.boards) {
                if (!in.get(board)) return Result::failure(truncated);
            }
        }
    }
    TrainingState state{c,
                        games,
                        moves,
                        seconds,
                        target,
                        Learner(NTupleNetwork(c.shape, 0.0f), c.rule),
                        RestartPool(c.restart_milestones, c.pool_capacity)};
    // Replaces the empty slots the pool was built with. There is again one per milestone, which
    // add() relies on; files before version 3 have neither milestones nor slots.
    state.pool.slots() = std::move(slots);
    NTupleNetwork& network = state.learner.network();
    network.set_open_stages(open_stages);
    // Must come before the floats are read: with another count, weights and coherence sums would
    // be split at the wrong place.
    if (count != network.weight_count()) {
        return Result::failure(where + "it holds " + std::to_string(count) +
                               " weights, its shape has " + std::to_string(network.weight_count()));
    }
    const std::size_t weights = network.weight_count();  // count, as it matches
    if (!in.get_floats(network.weights(), weights)) return Result::failure(truncated);
    if (c.rule.coherence && !in.get_floats(state.learner.coherence(), 2 * weights)) {
        return Result::failure(truncated);
    }
    // The arrays must end exactly at the end of the file: after the header, 1000 weights take 4000
    // bytes without coherence and 12000 with it.
    if (in.left() != 0) return Result::failure(where + "it has bytes after the weights");
    return state;
}

}  // namespace tessmarin
