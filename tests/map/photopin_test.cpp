/*
 * Checks that pinObjectsJson turns pins into a JSON array the map page can parse, keeping one
 * object per pin that has a position.
 */
#include "map/photopin.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

PhotoPin pinAt(const QString& hash, double lat, double lng, const QString& name)
{
    PhotoPin pin;
    pin.hash = hash;
    pin.lat = lat;
    pin.lng = lng;
    pin.name = name;
    return pin;
}

TEST(PinObjectsJsonTest, EveryPositionedPinIsAnObjectThePageCanRead)
{
    const qint64 taken = QDateTime(QDate(2023, 7, 14), QTime(9, 5, 3, 7)).toMSecsSinceEpoch();
    // The first name mixes quotes, a backslash, a newline, a control character, an accented letter
    // and an emoji to test escaping. A latitude of 0 still counts as a position; NaN does not.
    std::vector<PhotoPin> pins{pinAt("a", 45.4642, -9.19, QString::fromUtf8("mare \"estate\"\\\n\x01 è 😀.jpg")),
                               pinAt("b", 0, 12.5, "b.jpg"), pinAt("c", std::nan(""), 1, "no-position.jpg")};
    pins[0].capturedAt = taken;
    pins[0].copies = 3;
    pins[0].isSafe = true;

    const QByteArray json = pinObjectsJson(pins);
    QJsonParseError error;
    const QJsonArray objects = QJsonDocument::fromJson(json, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    ASSERT_EQ(objects.size(), 2) << "the pin without a position is left out";

    const QJsonObject first = objects[0].toObject();
    // keys() returns object keys sorted, so this fixes the exact set of seven fields.
    EXPECT_EQ(first.keys(), QStringList({"copies", "date", "id", "isSafe", "lat", "lng", "name"}));
    EXPECT_EQ(first["id"].toString(), "a");
    EXPECT_EQ(first["lat"].toDouble(), 45.4642);
    EXPECT_EQ(first["lng"].toDouble(), -9.19);
    EXPECT_EQ(first["name"].toString(), pins[0].name) << "quotes, backslash, control characters and non-ASCII";
    // Milliseconds are kept. The value reads back as local time because the epoch was built from a
    // local QDateTime.
    EXPECT_EQ(first["date"].toString(), "2023-07-14 09:05:03.007") << "local time";
    EXPECT_EQ(first["copies"].toInt(), 3);
    EXPECT_TRUE(first["isSafe"].toBool());

    const QJsonObject second = objects[1].toObject();
    EXPECT_EQ(second["lat"].toDouble(), 0);
    // A pin with no capture time gets an empty date.
    EXPECT_EQ(second["date"].toString(), "");
    EXPECT_FALSE(second["isSafe"].toBool());
    // An empty list gives an empty array.
    EXPECT_EQ(pinObjectsJson({}), "[]");
}

} // namespace
