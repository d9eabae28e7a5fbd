/*
 * Maps the variant inside a catalogue value onto JSON: the empty state becomes null, text becomes
 * a UTF-8 string, bytes become Base64 text, and any other stored type is converted as it is.
 */
#include "phonelink/sqljson.h"

namespace gavrello {

nlohmann::ordered_json toJson(const SqlValue& value)
{
    return std::visit(
        [](const auto& stored) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, QString>)
                return stored.toStdString();
            else if constexpr (std::is_same_v<T, QByteArray>)
                return stored.toBase64().toStdString();
            else
                return stored;
        },
        value.storage());
}

} // namespace gavrello
