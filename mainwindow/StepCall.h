#pragma once
// The areas reach each other's steps through std::function members that may be unset: a step
// that is not bound does nothing and answers the result type's default.
#include <utility>

template <typename F, typename... A> auto CallStep(const F &step, A &&...args)
{
    using R = decltype(step(std::forward<A>(args)...));
    if (!step)
        return R();
    return step(std::forward<A>(args)...);
}
