#pragma once
// Bounded HTTP GETs with libcurl, for the update engine. Certificates are always verified;
// plain HTTP is allowed only to a loopback address written as a number (127.x.x.x, [::1]),
// which is where the tests run their feed server. Redirects are followed, at most 5 and
// only to https.
//
// Thread: any; a call blocks its thread until the transfer has ended.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/Bytes.h"
#include "base/Result.h"

namespace orv::platform::linux_::internal {

struct HttpLimits {
  double connectSeconds = 15;
  double stallSeconds = 30;  // a transfer that receives nothing for this long ends
  double totalSeconds = 60;
};

// Whether the engine may fetch from `url` (the rule above); the error says why not.
base::Status checkAddress(std::string_view url);

// Hands every piece of the body to `sink`, in order. Ends with an error (code in brackets)
// when the address is refused [unsupported], the body would grow beyond `maxBytes`
// [invalidInput], a limit runs out [timedOut], `stop` becomes true [cancelled], the sink
// returns false [io, with `sinkError`], or the server fails or answers with an HTTP error
// status [io].
base::Status httpGet(std::string_view url, std::size_t maxBytes, const HttpLimits& limits,
                     const std::atomic<bool>& stop, const std::function<bool(base::ByteView)>& sink,
                     std::string_view sinkError = "cannot store the download");

// The whole body in memory.
base::Result<base::Bytes> httpGet(std::string_view url, std::size_t maxBytes, const HttpLimits& limits,
                                  const std::atomic<bool>& stop);

}  // namespace orv::platform::linux_::internal
