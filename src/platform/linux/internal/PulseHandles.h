#pragma once
// Owning holders for the PulseAudio client objects, one alias per kind, so that no early
// return leaks a handle. A context is disconnected before it is released; a threaded
// mainloop is stopped before it is freed (never from its own thread). Objects that live on
// a threaded mainloop are released with its lock held, before the loop itself goes.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <memory>
#include <string>

namespace orv::platform::linux_ {

struct PaMainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct PaThreadedMainloopFree {
  void operator()(pa_threaded_mainloop* m) const {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
  }
};
struct PaContextRelease {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct PaOperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
struct PaStreamUnref {
  void operator()(pa_stream* s) const { pa_stream_unref(s); }
};
struct PaProplistFree {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

using PaMainloopPtr = std::unique_ptr<pa_mainloop, PaMainloopFree>;
using PaThreadedMainloopPtr = std::unique_ptr<pa_threaded_mainloop, PaThreadedMainloopFree>;
using PaContextPtr = std::unique_ptr<pa_context, PaContextRelease>;
using PaOperationPtr = std::unique_ptr<pa_operation, PaOperationUnref>;
using PaStreamPtr = std::unique_ptr<pa_stream, PaStreamUnref>;
using PaProplistPtr = std::unique_ptr<pa_proplist, PaProplistFree>;

// The context's last error in PulseAudio's words ("Connection refused").
inline std::string paErrorText(pa_context* context) {
  return context != nullptr ? pa_strerror(pa_context_errno(context)) : "no context";
}

}  // namespace orv::platform::linux_
