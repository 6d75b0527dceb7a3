#pragma once
// Text from outside (a peer's name, the strings of its messages) made safe to print on an
// operator's terminal: a peer must not be able to move the cursor, recolour the screen,
// rewrite earlier lines or reorder what is shown. The C0 controls, DEL, the C1 controls
// and the bidirectional formatting characters become "\u{1B}" (upper-case hexadecimal,
// no leading zeros); ill-formed UTF-8 is replaced first (validUtf8). Everything else is
// kept as it is.

#include <span>
#include <string>
#include <string_view>

namespace orv::base {

std::string escapeControls(std::string_view text);
// In double quotes, controls escaped as above and `"` and `\` as `\"` and `\\`, so that
// the quoted text always ends where it seems to.
std::string quoted(std::string_view text);
// ["a", "b"]: each item quoted, separated by a comma and a blank; "[]" for none.
std::string quotedList(std::span<const std::string> items);

}  // namespace orv::base
