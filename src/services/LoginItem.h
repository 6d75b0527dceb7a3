#pragma once
// Whether the program starts by itself at login.

namespace orv::services::LoginItem {

bool enabled();
// Registers (true) or removes (false) the start at login and logs the outcome. Callers
// read enabled() again afterwards.
void set(bool on);

}  // namespace orv::services::LoginItem
