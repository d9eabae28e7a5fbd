/*
 * Writes JSON string literals and object keys straight into a std::string. appendString first
 * makes the bytes valid UTF-8 and then hands them to appendValidString to be escaped; appendKey
 * adds none.
 */
#include "util/jsontext.h"

#include <QString>

#include <cstdio>

namespace gavrello::jsontext {

namespace {

void appendValidString(std::string& out, QByteArrayView text)
{
    out += '"';
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* at = run; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, at);
        run = at + 1;
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
    }
    out.append(run, end);
    out += '"';
}

} // namespace

void appendString(std::string& out, QByteArrayView utf8)
{
    // Invalid input is decoded with replacement characters and re-encoded, so the escaper always
    // receives valid UTF-8.
    if (utf8.isValidUtf8())
        appendValidString(out, utf8);
    else
        appendValidString(out, QString::fromUtf8(utf8).toUtf8());
}

// The key is written unescaped, so it must contain no quote, backslash or control byte.
void appendKey(std::string& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

} // namespace gavrello::jsontext
