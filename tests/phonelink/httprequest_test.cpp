/*
 * Tests how HttpRequest splits its target into a path, with one leading slash removed, and
 * percent-decoded query values.
 */
#include "phonelink/httprequest.h"

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

TEST(HttpRequest, PathAndQueryAreReadAsSent)
{
    HttpRequest request;
    request.target = "//files?volumeId=&search=IMG%5F1+a%20b&device_name=Pixel%207&flag&search=second";
    EXPECT_EQ(request.relativePath(), "/files");
    EXPECT_EQ(request.query(u"volumeId"), QString(""));
    // %5F and %20 both decode and + becomes a space, so IMG%5F1+a%20b reads as IMG_1 a b.
    EXPECT_EQ(request.query(u"search"), QString("IMG_1 a b")); // the first occurrence
    EXPECT_EQ(request.query(u"device_name"), QString("Pixel 7"));
    // A key without = is present with an empty value, which is not the same as a missing key.
    EXPECT_EQ(request.query(u"flag"), QString(""));
    EXPECT_EQ(request.query(u"missing"), std::nullopt);

    request.target = "/stats";
    EXPECT_EQ(request.relativePath(), "stats");
    EXPECT_EQ(request.query(u"x"), std::nullopt);

    request.target = "/pairing_code?device_name=Caff%C3%A8";
    EXPECT_EQ(request.query(u"device_name"), QString::fromUtf8("Caffè"));
}

} // namespace
