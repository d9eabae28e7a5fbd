/*
 * Bench helpers around a PhoneLink. The constructor switches to free ports; start() creates,
 * starts and pairs the link; phone() builds a simulator from the link's ports, certificate
 * fingerprint and token, so start() must come before phone(). wait() runs a nested event loop
 * until a task ends.
 */
#include "benchlink.h"

#include "freeports.h"

#include <QEventLoop>
#include <QFile>

namespace gavrello::bench {

BenchLink::BenchLink()
{
    test::useFreePorts();
}

void BenchLink::start()
{
    link = std::make_unique<PhoneLink>(state);
    wait(link->start());
    token = link->trustedDevices().pair(QStringLiteral("bench"), QStringLiteral("bench"));
}

phonesim::PhoneSimulator BenchLink::phone() const
{
    phonesim::PhoneSimulator phone("127.0.0.1", link->apiPort(), link->identity().fingerprint.toStdString(),
                                   link->uploadPort().value_or(0));
    phone.setCredentials(phonesim::Credentials{"bench", token.toStdString()});
    return phone;
}

void BenchLink::wait(QCoro::Task<> task)
{
    QEventLoop loop;
    QCoro::connect(std::move(task), &loop, [&loop] { loop.quit(); });
    loop.exec();
}

long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // Parses a line such as "VmHWM:   1234 kB" into 1234. Returns 0 when no such line exists or
    // the file cannot be read.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return 0;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace gavrello::bench
