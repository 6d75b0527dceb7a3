#pragma once
// The kind of computer a model identifier names, with the title users see and the
// symbol the views draw for it.

#include <string_view>

namespace orv::model {

enum class DeviceKind { imac, macbook, macmini, macstudio, macpro, other };

// The kind for a hardware model identifier ("Mac14,2"); case does not matter.
DeviceKind deviceKind(std::string_view model);

// Shown to users as it stands (not translated).
std::string_view title(DeviceKind kind);
// The name of the symbol image drawn for the kind.
std::string_view symbol(DeviceKind kind);

}  // namespace orv::model
