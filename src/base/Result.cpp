/*
 * Maps each Errc to a fixed English name; the names are string literals, so callers may keep the
 * pointer and never free it.
 */
#include "base/Result.h"

namespace orv::base {

const char* errcName(Errc code) {
  switch (code) {
    case Errc::failed:
      return "failed";
    case Errc::invalidInput:
      return "invalid input";
    case Errc::notFound:
      return "not found";
    case Errc::unavailable:
      return "unavailable";
    case Errc::timedOut:
      return "timed out";
    case Errc::cancelled:
      return "cancelled";
    case Errc::io:
      return "i/o error";
    case Errc::protocol:
      return "protocol error";
    case Errc::crypto:
      return "crypto error";
    case Errc::unsupported:
      return "unsupported";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer.
  return "failed";
}

}  // namespace orv::base
