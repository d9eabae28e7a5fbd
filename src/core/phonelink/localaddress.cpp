/*
 * Picks the IPv4 address the phone should reach this machine on. getLocalIp turns every interface
 * address that is not link-local into an InterfaceAddress record and hands the list to
 * chooseLocalIp. chooseLocalIp skips IPv6 and loopback entries and returns the first 192.168
 * address at once. Otherwise it ranks the 10. and 172. addresses it collected, and with none of
 * those it falls back to loopback.
 */
#include "phonelink/localaddress.h"

#include "app/logservice.h"

#include <QNetworkInterface>

#include <algorithm>

namespace gavrello {

namespace {

const QString kFallback = QStringLiteral("127.0.0.1");

int secondNumber(const QString& address)
{
    bool ok = false;
    const int value = address.section(QLatin1Char('.'), 1, 1).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

QString chooseLocalIp(const std::vector<InterfaceAddress>& addresses)
{
    std::vector<QString> candidates;
    for (const InterfaceAddress& entry : addresses) {
        if (!entry.isIPv4 || entry.isLoopback)
            continue;
        logPrint(QStringLiteral("GAVRELLO: interface=%1 ip=%2").arg(entry.interfaceName, entry.address));
        // The search stops here, so addresses listed after the first 192.168 one are never logged.
        if (entry.address.startsWith(QLatin1String("192.168.")))
            return entry.address;
        if (entry.address.startsWith(QLatin1String("10.")) || entry.address.startsWith(QLatin1String("172.")))
            candidates.push_back(entry.address);
    }
    if (candidates.empty())
        return kFallback;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return secondNumber(a) > secondNumber(b); });
    return candidates.front();
}

QString getLocalIp()
{
    std::vector<InterfaceAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isLinkLocal())
                continue;
            addresses.push_back({interface.humanReadableName(), ip.toString(),
                                 ip.protocol() == QAbstractSocket::IPv4Protocol, ip.isLoopback()});
        }
    }
    return chooseLocalIp(addresses);
}

} // namespace gavrello
