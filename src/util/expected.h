#pragma once

#include <utility>
#include <variant>

namespace tessmarin {

// A value or an error, for operations whose failure is an ordinary outcome
// (bad input, a failed write) rather than a bug.
template <typename T, typename E>
class Expected {
  public:
    Expected(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    static Expected failure(E error) { return Expected(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(data_); }
    T& value() { return std::get<0>(data_); }
    const E& error() const { return std::get<1>(data_); }

  private:
    template <std::size_t I, typename U>
    Expected(std::in_place_index_t<I> tag, U&& payload) : data_(tag, std::forward<U>(payload)) {}

    std::variant<T, E> data_;
};

// Success with nothing to return, or an error.
template <typename E>
class Status {
  public:
    Status() = default;
    Status(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return error_; }

  private:
    E error_{};
    bool failed_ = false;
};

}  // namespace tessmarin
