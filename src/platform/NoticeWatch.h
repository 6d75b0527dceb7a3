#pragma once
// A running watch of system notices (sleep and wake of the machine or of its screens).
// The notices stop when it goes: no handler is called afterwards, on any thread, once the
// destructor has returned on the queue the handlers run on.

namespace orv::platform {

class NoticeWatch {
 public:
  virtual ~NoticeWatch() = default;
};

}  // namespace orv::platform
