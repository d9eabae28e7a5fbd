#pragma once

#include "catalogue/sqlvalue.h"

#include <nlohmann/json.hpp>

namespace gavrello {

// A catalogue value as it goes on the wire: NULL → null, numbers as numbers, text as text.
nlohmann::ordered_json toJson(const SqlValue& value);

} // namespace gavrello
