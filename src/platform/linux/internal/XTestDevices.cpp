/*
 * Lists the server's devices over XInput2 and keeps the ids of slave pointers and keyboards that
 * carry the XTEST property or have "XTEST" in their name. Without XInput2 the result is empty.
 */
#include "platform/linux/internal/XTestDevices.h"

#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace orv::platform::linux_ {
namespace {

// The server marks its XTEST devices with the device property "XTEST Device".
bool markedXTest(Display* display, int device, Atom property) {
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // One 32-bit unit is enough, as only the first byte is read. A device without the property still
  // gives Success, but with type None, so the status alone proves nothing.
  const bool found = XIGetProperty(display, device, property, 0, 1, False, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success &&
                     type != None && format == 8 && items > 0 && data != nullptr && data[0] != 0;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

std::vector<int> xtestDevices(Display* display) {
  std::vector<int> out;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return out;
  // The highest version any backend asks for: a connection must not announce two.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success) return out;
  // True looks the atom up without creating it. If no client or server has made it, it is None,
  // markedXTest() says no for each device and the name alone decides.
  const Atom property = XInternAtom(display, "XTEST Device", True);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; devices != nullptr && i < count; ++i) {
    const XIDeviceInfo& d = devices[i];
    if (d.use != XISlavePointer && d.use != XISlaveKeyboard) continue;
    if (markedXTest(display, d.deviceid, property) ||
        (d.name != nullptr && std::strstr(d.name, "XTEST") != nullptr)) {
      out.push_back(d.deviceid);
    }
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return out;
}

}  // namespace orv::platform::linux_
