#include "phonelink/uploadrequest.h"
#include "util/error.h"

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

// What "bytes" holds when the whole request goes through the JSON parser: its text, or none
// when the request or the field is not right.
std::optional<std::string> parsedBytes(const std::string& json)
{
    try {
        const nlohmann::json root = nlohmann::json::parse(json);
        const auto it = root.find("bytes");
        if (!root.is_object() || it == root.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> requestBytes(const std::string& json)
{
    try {
        UploadRequest request = UploadRequest::parse(QByteArray::fromStdString(json));
        return std::string(request.takeBytes().text);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The Base64 text of a chunk is taken out before the parser reads the request; what the
// request means must not change by it.
TEST(UploadRequest, TakingTheBytesOutChangesNothingTheParserWouldSee)
{
    const std::string requests[] = {
        R"({"command":"send_file","bytes":"QUJD","file":{"name":"a.jpg"}})",
        R"({ "bytes" : "QUJD" , "x" : 1 })",
        R"({"bytes":"ab\/cd+\/=="})",                       // "/" escaped, as Android writes it
        R"({"bytes":"\u0041BCD"})",                         // another escape
        R"({"bytes":"a\"b"})",
        R"({"file":{"bytes":"inner"},"bytes":"outer"})",    // only the top level counts
        R"({"file":{"bytes":"inner"}})",
        R"({"byt\u0065s":"QUJD"})",                         // the key itself escaped
        R"({"bytes":"first","bytes":"last"})",              // the last one wins
        R"({"bytes":"first","bytes":5})",
        R"({"bytes":"first","bytes":{"a":"b"}})",
        R"({"bytes":["QUJD"]})",
        R"({"name":"a\"},{\"bytes\":\"fake","bytes":"real"})", // look-alikes inside another string
        R"({"k":"bytes","x":"y"})",                         // "bytes" as a value
        R"(["bytes","QUJD"])",
        R"({"bytes":"QUJD")",                               // unterminated
        R"({"bytes":"QUJD)",
        R"({"bytes":"bad \x escape"})",
        R"({"bytes":null})",
        "",
    };
    for (const std::string& json : requests)
        EXPECT_EQ(requestBytes(json), parsedBytes(json)) << json;

    // Bytes that are not UTF-8 are no longer refused by the parser, but by the decoder.
    const std::optional<std::string> notUtf8 = requestBytes("{\"bytes\":\"QU\xff\xfe\"}");
    ASSERT_TRUE(notUtf8);
    EXPECT_THROW(decodeBase64(*notUtf8), Error);
}

TEST(UploadRequest, Base64IsStandardAndStrict)
{
    struct Case {
        std::string text;
        std::optional<QByteArray> decoded;
    };
    const Case cases[] = {
        {"", QByteArray()},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"},
        {"+/+/", QByteArray("\xfb\xff\xbf", 3)},
        {"QQ", std::nullopt},       // padding missing
        {"QQ=", std::nullopt},
        {"Q", std::nullopt},
        {"QU=D", std::nullopt},     // padding inside
        {"QQ==QUJD", std::nullopt},
        {"A===", std::nullopt},
        {"====", std::nullopt},
        {"QUJD\n", std::nullopt},   // no blanks, not even at the ends
        {" QUJD", std::nullopt},
        {"QU JD", std::nullopt},
        {"QUJ-", std::nullopt},     // the URL alphabet is not standard Base64
        {"QUJ_", std::nullopt},
        {std::string("QU\0D", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<QByteArray> decoded;
        try {
            decoded = decodeBase64(c.text);
        } catch (const Error&) {
        }
        EXPECT_EQ(decoded, c.decoded) << c.text;
    }
}

} // namespace
