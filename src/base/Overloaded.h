#pragma once
// One visitor made of several lambdas, one per alternative of a variant:
//   std::visit(base::Overloaded{[](const A&) {...}, [](const B&) {...}}, v);

namespace orv::base {

template <class... Fns>
struct Overloaded : Fns... {
  using Fns::operator()...;
};
template <class... Fns>
Overloaded(Fns...) -> Overloaded<Fns...>;

}  // namespace orv::base
