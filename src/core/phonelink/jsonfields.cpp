/*
 * Reads typed fields from the phone's JSON through one lookup, field, which folds absent and null
 * together; each reader then checks the type and throws Error naming the key. The required
 * variants call the optional ones and add a missing-field error.
 */
#include "phonelink/jsonfields.h"

#include "util/error.h"

#include <cmath>

namespace gavrello::jsonfields {

namespace {

const nlohmann::json* field(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // Null counts as absent, so {"size":null} reads as none rather than as a type error.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrongType(const char* key, const char* expected)
{
    throw Error(QStringLiteral("\"%1\" non è %2").arg(QLatin1String(key), QLatin1String(expected)));
}

[[noreturn]] void missing(const char* key)
{
    throw Error(QStringLiteral("\"%1\" mancante").arg(QLatin1String(key)));
}

} // namespace

std::optional<QString> optionalText(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "un testo");
    // get_ref reads the stored string in place before converting it.
    return QString::fromStdString(value->get_ref<const std::string&>());
}

QString requiredText(const nlohmann::json& object, const char* key)
{
    std::optional<QString> text = optionalText(object, key);
    if (!text)
        missing(key);
    return std::move(*text);
}

std::optional<qint64> optionalInteger(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = field(object, key);
    if (!value)
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, so both kinds are accepted; e.g. 2^63
    // exceeds INT64_MAX and is refused, while 1.5 is neither kind.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        return qint64(value->get<std::uint64_t>());
    // wrongType never returns, so control cannot fall off the end of the function.
    wrongType(key, "un intero");
}

qint64 requiredInteger(const nlohmann::json& object, const char* key)
{
    const std::optional<qint64> value = optionalInteger(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = field(object, key);
    if (!value)
        return std::nullopt;
    // Integers pass as well; NaN and infinities are refused.
    if (!value->is_number() || !std::isfinite(value->get<double>()))
        wrongType(key, "un numero");
    return value->get<double>();
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "un valore vero/falso");
    return value->get<bool>();
}

const nlohmann::json& array(const nlohmann::json& object, const char* key, bool required)
{
    // A static empty array lets absence return a reference that outlives the call, like the
    // present case.
    static const nlohmann::json kEmpty = nlohmann::json::array();
    const nlohmann::json* value = field(object, key);
    if (!value && required)
        missing(key);
    if (!value)
        return kEmpty;
    if (!value->is_array())
        wrongType(key, "una lista");
    return *value;
}

// Only the parser's parse_error becomes Error; the callback may drop values as they are read.
nlohmann::json parseObject(const char* begin, const char* end, const nlohmann::json::parser_callback_t& callback)
{
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(begin, end, callback);
    } catch (const nlohmann::json::parse_error& e) {
        throw Error(QStringLiteral("JSON non valido: %1").arg(QString::fromUtf8(e.what())));
    }
    // A valid body that is not an object, e.g. [1,2], is refused.
    if (!root.is_object())
        throw Error(QStringLiteral("la richiesta non è un oggetto JSON"));
    return root;
}

} // namespace gavrello::jsonfields
