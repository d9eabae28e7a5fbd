#pragma once

#include <QByteArrayView>

#include <string>

namespace gavrello::jsontext {

// JSON written straight out as text, for answers too large to build as a tree first.

// A quoted, escaped string. Bytes that are not UTF-8 become U+FFFD: no stored text may spoil a
// whole answer.
void appendString(std::string& out, QByteArrayView utf8);
// "key":
void appendKey(std::string& out, const char* key);

} // namespace gavrello::jsontext
