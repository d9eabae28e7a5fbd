#include "phonelink/jsonlift.h"

#include "util/error.h"

#include <nlohmann/json.hpp>

namespace gavrello::jsonfields {

namespace {

struct Token {
    std::size_t begin = 0; // the opening quote
    std::size_t end = 0;   // past the closing quote
};

// The string token that starts at `begin`; none when it never ends.
std::optional<Token> stringAt(std::string_view json, std::size_t begin)
{
    std::size_t from = begin + 1;
    for (;;) {
        const std::size_t quote = json.find('"', from);
        if (quote == std::string_view::npos)
            return std::nullopt;
        // A quote after an odd run of backslashes is escaped.
        std::size_t backslashes = 0;
        while (quote - backslashes > begin + 1 && json[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return Token{begin, quote + 1};
        from = quote + 1;
    }
}

// The text of a string token. Phones' JSON writers escape "/" as "\/", so that case stays fast;
// any other escape goes through the parser.
QByteArray unescape(std::string_view token)
{
    const std::string_view inner = token.substr(1, token.size() - 2);
    QByteArray text;
    text.reserve(qsizetype(inner.size()));
    std::size_t from = 0;
    for (std::size_t escape = inner.find('\\'); escape != std::string_view::npos; escape = inner.find('\\', from)) {
        const char escaped = escape + 1 < inner.size() ? inner[escape + 1] : '\0';
        if (escaped != '/' && escaped != '\\' && escaped != '"') {
            try {
                return QByteArray::fromStdString(nlohmann::json::parse(token).get<std::string>());
            } catch (const nlohmann::json::exception& e) {
                throw Error(QStringLiteral("JSON non valido: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        text.append(inner.data() + from, qsizetype(escape - from));
        text.append(escaped);
        from = escape + 2;
    }
    text.append(inner.data() + from, qsizetype(inner.size() - from));
    return text;
}

} // namespace

Lifted liftTopLevelString(std::string_view json, std::string_view key)
{
    std::optional<Token> found;
    int depth = 0;
    bool expectKey = false; // in the top-level object, where a key comes next
    bool keyMatched = false; // the last top-level key read is `key`
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const std::optional<Token> token = stringAt(json, i);
            if (!token)
                break; // the parser reports it
            if (depth == 1 && expectKey)
                keyMatched = json.substr(token->begin + 1, token->end - token->begin - 2) == key;
            else if (depth == 1 && keyMatched)
                found = token;
            expectKey = false;
            i = token->end - 1;
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            // A later value of the key that is no string: the parser's last value wins.
            if (depth == 1 && keyMatched)
                found.reset();
            ++depth;
            expectKey = depth == 1 && c == '{';
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
            if (depth == 1) {
                expectKey = true;
                keyMatched = false;
            }
            break;
        case ':':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            break;
        default:
            if (depth == 1 && keyMatched)
                found.reset();
            break;
        }
    }
    if (!found)
        return {std::string(json), {}, std::nullopt, false};
    Lifted lifted;
    lifted.found = true;
    const std::string_view token = json.substr(found->begin, found->end - found->begin);
    lifted.written = token.substr(1, token.size() - 2);
    if (lifted.written.find('\\') != std::string_view::npos)
        lifted.unescaped = unescape(token);
    lifted.rest.reserve(json.size() - token.size() + 2);
    lifted.rest.append(json.substr(0, found->begin));
    lifted.rest.append("\"\"");
    lifted.rest.append(json.substr(found->end));
    return lifted;
}

} // namespace gavrello::jsonfields
