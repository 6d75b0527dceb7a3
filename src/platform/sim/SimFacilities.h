#pragma once
// Every facility as its sim backend, for tests: a test binary installs this set before its
// tests run (tests/support/TestMain.cpp), and a test that needs its own installs a fresh one.

#include "platform/Facilities.h"

namespace orv::platform {

Facilities makeSimFacilities();

}  // namespace orv::platform
