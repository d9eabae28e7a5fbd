#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace gavrello::jsonfields {

// Typed reads of one field of a JSON object the phone sent. Absent and null are the same;
// a value of another type is an error (gavrello::Error naming the field), never a guess.
std::optional<QString> optionalText(const nlohmann::json& object, const char* key);
QString requiredText(const nlohmann::json& object, const char* key);
// Integers only: 1.5 is refused, and so is a number beyond 64 bits.
std::optional<qint64> optionalInteger(const nlohmann::json& object, const char* key);
qint64 requiredInteger(const nlohmann::json& object, const char* key);
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
// An array field; absent or null is an empty array unless `required`.
const nlohmann::json& array(const nlohmann::json& object, const char* key, bool required);

// The body as a JSON object (UTF-8 checked by the parser); throws Error otherwise. `callback`
// sees each value as it is read, and may keep it out of the result.
nlohmann::json parseObject(const char* begin, const char* end,
                           const nlohmann::json::parser_callback_t& callback = nullptr);

} // namespace gavrello::jsonfields
