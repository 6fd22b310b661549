#pragma once

// The declaration of the program's JSON value, for headers that only name it.
// Code that makes, reads or copies values includes util/json.h.

#include <nlohmann/json_fwd.hpp>

namespace tonwick {

using Json = nlohmann::json;

}  // namespace tonwick
