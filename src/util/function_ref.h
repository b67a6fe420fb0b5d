#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace tessmarin {

template <typename Signature>
class FunctionRef;

// A callable borrowed for the length of a call: a pointer to it and to a
// function that calls it, nothing allocated. The callable must outlive every
// use, so a FunctionRef is meant as a parameter, not as something to keep.
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
  public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& callable)  // NOLINT: converts implicitly, as a parameter should
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(
                  std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

  private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace tessmarin
