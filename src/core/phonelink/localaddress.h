#pragma once

#include <QString>

#include <vector>

namespace gavrello {

// One address of one network interface, as the system lists them.
struct InterfaceAddress {
    QString interfaceName;
    QString address;
    bool isIPv4 = true;
    bool isLoopback = false;
};

// The LAN address the phone should use: the first 192.168.x.x; else the 10.x/172.x candidate
// with the highest second number; else 127.0.0.1. Logs each address it considers.
QString chooseLocalIp(const std::vector<InterfaceAddress>& addresses);

// The same over this machine's interfaces (loopback and link-local addresses left out).
QString getLocalIp();

} // namespace gavrello
