#pragma once
// The XInput2 ids of an X server's XTEST slave devices ("Virtual core XTEST pointer",
// "Virtual core XTEST keyboard", one pair per master): the source device of every event
// that XTEST posts. Input capture compares an XInput2 event's `sourceid` with these to
// recognise the events this program injected (see platform/InputInjection.h).
// Empty when the server has no XInput2.

#include <vector>

typedef struct _XDisplay Display;  // as <X11/Xlib.h> has it (this header leaves Xlib out)

namespace orv::platform::linux_ {

std::vector<int> xtestDevices(Display* display);

}  // namespace orv::platform::linux_
