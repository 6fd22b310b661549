#include "shell/mini_window.h"

namespace tonwick {

// Stands in until the mini window's own module is merged.
CommandReply floating_window(ShellContext&, std::string_view, std::string_view) {
  return std::unexpected(std::string("unknown_floating_action"));
}

}  // namespace tonwick
