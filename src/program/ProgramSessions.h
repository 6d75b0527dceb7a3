#pragma once
// The program's streaming sessions for the application state: the sending session of
// stream/sender and the displaying session of stream/receiver with its Qt stream window,
// each behind the application state's interface.

#include "app/Sessions.h"

namespace orv::program {

app::SessionFactory programSessions();

}  // namespace orv::program
