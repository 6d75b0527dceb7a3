/*
 * Fetches one address per call with a blocking libcurl transfer, passing the body piecewise to a
 * callback or collecting it in memory. An address goes through parse() first, and curl is then
 * given the parsed handle rather than the text. While curl_easy_perform runs, onBody and
 * onProgress share one Transfer on httpGet's stack. A callback that ends the transfer leaves its
 * reason there, because curl's result code would only tell that some callback gave up. httpGet
 * turns that reason, or else curl's code, into the error it returns.
 */
#include "platform/linux/internal/HttpFetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace orv::platform::linux_::internal {
namespace {

using base::Errc;
using base::makeError;

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* text) const { curl_free(text); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlFree>;
using CurlText = std::unique_ptr<char, CurlFree>;

constexpr long kMaxRedirects = 5;

// httpGet may run on several threads at once; call_once makes the others wait until the first has
// finished curl's global set-up.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long toMillis(double seconds) {
  // Written as a negation so that NaN ends up here along with zero and negatives. The result is 1
  // and not 0, because curl reads a time-out of 0 as "use the default" or "no limit".
  if (!(seconds > 0)) return 1;
  // Rounds up, so 0.0004 s becomes 1 ms and not 0. The cap of 1e6 s gives 1e9 ms, which fits even
  // a 32-bit long.
  return static_cast<long>(std::ceil(std::min(seconds, 1e6) * 1000));
}

bool isLoopbackLiteral(std::string host) {
  // A URL's IPv6 host comes in brackets, which inet_pton does not accept: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

struct ParsedUrl {
  CurlUrlPtr handle;
  bool plainLoopback = false;  // http:// to a loopback literal
};

// One parse serves both the rule and the transfer (CURLOPT_CURLU), so the host that was
// checked is the host that is fetched.
base::Result<ParsedUrl> parse(std::string_view url) {
  ParsedUrl parsed{CurlUrlPtr(curl_url()), false};
  if (!parsed.handle) return makeError(Errc::failed, "out of memory");
  const std::string text(url);
  // With no flags set curl guesses no scheme, so "example.com/feed" without one already fails
  // here.
  if (curl_url_set(parsed.handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return makeError(Errc::unsupported, "not an address: " + text);
  char* rawScheme = nullptr;
  char* rawHost = nullptr;
  curl_url_get(parsed.handle.get(), CURLUPART_SCHEME, &rawScheme, 0);
  curl_url_get(parsed.handle.get(), CURLUPART_HOST, &rawHost, 0);
  // curl_url_get allocates both strings and the caller frees them. A part that could not be read
  // stays null, hence the null checks below.
  CurlText scheme(rawScheme);
  CurlText host(rawHost);
  const std::string s = scheme ? scheme.get() : "";
  if (s == "https") return parsed;
  if (s == "http" && host && isLoopbackLiteral(host.get())) {
    parsed.plainLoopback = true;
    return parsed;
  }
  return makeError(Errc::unsupported, "only https addresses are fetched: " + text);
}

// State of one transfer, shared by httpGet and the two callbacks, which run on the calling thread
// inside curl_easy_perform. `sink` and `stop` are borrowed and must outlive that call.
struct Transfer {
  std::size_t maxBytes = 0;
  std::size_t received = 0;
  const std::function<bool(base::ByteView)>* sink = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::chrono::steady_clock::duration stallLimit{};
  std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
  // Starts at -1 so that the first report, even one of 0 bytes, differs from it and restarts the
  // stall clock.
  curl_off_t lastReceived = -1;
  enum class Abort { none, tooLarge, sink, stalled, stopped } abort = Abort::none;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  const std::size_t n = size * count;
  // `received` never exceeds `maxBytes`, so the subtraction cannot wrap, while adding `n` to
  // `received` could. With a limit of 100 and 90 received, a piece of 10 passes and one of 11
  // aborts. This also covers bodies whose length was not announced.
  if (n > t.maxBytes - t.received) {
    t.abort = Transfer::Abort::tooLarge;
    // Returning a count other than `n` is how a write callback makes curl end the transfer.
    return 0;
  }
  t.received += n;
  if (!(*t.sink)(base::ByteView(reinterpret_cast<const std::uint8_t*>(data), n))) {
    t.abort = Transfer::Abort::sink;
    return 0;
  }
  return n;
}

// libcurl calls this at least once a second during a transfer, also while nothing arrives.
int onProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(context);
  if (t.stop->load()) {
    t.abort = Transfer::Abort::stopped;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (received != t.lastReceived) {
    t.lastReceived = received;
    t.lastProgress = now;
  } else if (now - t.lastProgress > t.stallLimit) {
    t.abort = Transfer::Abort::stalled;
    return 1;
  }
  return 0;
}

}  // namespace

base::Status checkAddress(std::string_view url) {
  auto parsed = parse(url);
  if (!parsed) return parsed.error();
  return base::Status::success();
}

base::Status httpGet(std::string_view url, std::size_t maxBytes, const HttpLimits& limits,
                     const std::atomic<bool>& stop, const std::function<bool(base::ByteView)>& sink,
                     std::string_view sinkError) {
  auto parsed = parse(url);
  if (!parsed) return parsed.error();
  initCurlOnce();
  CurlPtr h(curl_easy_init());
  if (!h) return makeError(Errc::failed, "cannot create a transfer");

  Transfer t;
  t.maxBytes = maxBytes;
  t.sink = &sink;
  t.stop = &stop;
  t.stallLimit = std::chrono::milliseconds(toMillis(limits.stallSeconds));
  char errorText[CURL_ERROR_SIZE] = {};

  CURL* c = h.get();
  // curl uses this handle during the transfer without taking ownership; `parsed` is declared
  // before `h` and so outlives it.
  curl_easy_setopt(c, CURLOPT_CURLU, parsed->handle.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, parsed->plainLoopback ? "http" : "https");
  // Applies to loopback fetches too: a redirect from there must also lead to https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (parsed->plainLoopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // never through a proxy
  // Keeps curl from using signals for its time-outs; they act on the whole process and do not mix
  // with transfers on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Turns HTTP statuses of 400 and above into a failure; otherwise the error page would reach the
  // sink as if it were the body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvelline");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, toMillis(limits.connectSeconds));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, toMillis(limits.totalSeconds));
  // A server that announces a larger body is refused before it is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this neither `stop` nor the stall limit would take
  // effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return base::Status::success();
  const std::string size = std::to_string(maxBytes);
  // The recorded reason goes first, since curl reports these endings merely as a write error or an
  // aborted callback.
  switch (t.abort) {
    case Transfer::Abort::tooLarge:
      return makeError(Errc::invalidInput, "larger than " + size + " bytes");
    case Transfer::Abort::sink:
      return makeError(Errc::io, std::string(sinkError));
    case Transfer::Abort::stalled:
      return makeError(Errc::timedOut, "nothing received for too long");
    case Transfer::Abort::stopped:
      return makeError(Errc::cancelled, "stopped");
    case Transfer::Abort::none:
      break;
  }
  // Reached when the announced length was too large, in which case onBody had no part in the
  // refusal.
  if (rc == CURLE_FILESIZE_EXCEEDED) return makeError(Errc::invalidInput, "larger than " + size + " bytes");
  const std::string text = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) return makeError(Errc::timedOut, text);
  return makeError(Errc::io, text);
}

base::Result<base::Bytes> httpGet(std::string_view url, std::size_t maxBytes, const HttpLimits& limits,
                                  const std::atomic<bool>& stop) {
  base::Bytes body;
  // On failure the pieces gathered so far are dropped with `body`; a caller gets the whole body or
  // an error.
  auto done = httpGet(url, maxBytes, limits, stop, [&](base::ByteView piece) {
    body.insert(body.end(), piece.begin(), piece.end());
    return true;
  });
  if (!done) return done.error();
  return body;
}

}  // namespace orv::platform::linux_::internal
