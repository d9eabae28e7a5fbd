#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace gavrello::jsonfields {

// A JSON object with one of its string values taken out.
struct Lifted {
    std::string rest; // the object, that value replaced by ""
    // The value as written between its quotes: a view into the JSON text. Where it holds
    // escapes, `unescaped` has its text.
    std::string_view written;
    std::optional<QByteArray> unescaped;
    bool found = false;
};

// Takes the string value of the top-level `key` out of the JSON text before a parser sees it.
// The JSON parser reads a string a byte at a time: a 16 MiB chunk in Base64 would cost it half
// a second, this a few milliseconds. Only an evident case is taken out (the last top-level
// `key`, written plainly, whose value is a string); anything else is left for the parser,
// which then decides as it always would. Throws Error on an invalid escape in the value.
Lifted liftTopLevelString(std::string_view json, std::string_view key);

} // namespace gavrello::jsonfields
