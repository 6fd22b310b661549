#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tonwick {

// Runs `work`; the text of the exception it threw ("unknown exception" for one
// that is not a std::exception), or nothing when it returned. For the edges of
// threads, where an exception that escapes would end the whole program.
inline std::optional<std::string> run_and_catch(const std::function<void()>& work) {
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (...) {
    return std::string("unknown exception");
  }
}

}  // namespace tonwick
