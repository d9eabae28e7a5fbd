#include "phonelinkfixture.h"

#include "catalogue/schema.h"
#include "catalogue/sqlconnection.h"

#include <QFile>

namespace gavrello::test {

PhoneLinkTest::PhoneLinkTest()
{
    useFreePorts();
    // The tests of one process share a home: each starts from an empty catalogue (it opens
    // on its first statement) and without a pairing signal left by another.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(state.db().filePath() + suffix);
    QFile::remove(platform.folders.temp() + "/gavrello_paired.flag");
}

void PhoneLinkTest::SetUp()
{
    // The catalogue as the start-up leaves it.
    await(state.db().run([](SqlConnection& connection) { createPendingDeletions(connection); }));
    link = std::make_unique<PhoneLink>(state, limits());
    await(link->start());
    phone.emplace("127.0.0.1", link->apiPort(), link->identity().fingerprint.toStdString(),
                  link->uploadPort().value_or(0));
}

QStringList PhoneLinkTest::rows(const QString& sql)
{
    QStringList lines;
    for (const SqlRow& row : select(sql)) {
        QStringList values;
        for (const SqlValue& value : row.values()) {
            const bool isReal = value.toReal() && value == SqlValue(*value.toReal());
            values << (value.isNull() ? QStringLiteral("NULL")
                       : isReal       ? QString::number(*value.toReal())
                                      : *value.toText());
        }
        lines << values.join('|');
    }
    return lines;
}

phonesim::Credentials PhoneLinkTest::pairPhone(const std::string& deviceId)
{
    const std::string code = link->pairingCode().generate().toStdString();
    const phonesim::Answer answer = besideLoop([&] { return phone->pair(code, deviceId, std::string("Pixel")); });
    EXPECT_EQ(answer.status, 200) << answer.body;
    return *phone->credentials();
}

} // namespace gavrello::test
