#pragma once
// The reason of the clear refusal an older peer without encryption gets, naming this
// computer.

#include <string>

namespace orv::link::internal {

std::string refusalText();

}  // namespace orv::link::internal
