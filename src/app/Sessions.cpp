/*
 * Supplies a factory with both makers empty, so sessions are refused.
 */
#include "app/Sessions.h"

namespace orv::app {

SessionFactory SessionFactory::real() { return {}; }

}  // namespace orv::app
