// gavrello-phonesim: plays the phone against a running Gavrello, for a person at a terminal.
//
//   gavrello-phonesim [options] pair CODE [DEVICE_ID [DEVICE_NAME]]
//   gavrello-phonesim [options] get TARGET            e.g. get /stats, get '/files?search=IMG'
//   gavrello-phonesim [options] post TARGET JSON      e.g. post /needed '{"files":[]}'
//   gavrello-phonesim [options] ping
//
// Options: --host H (127.0.0.1), --port P (54323), --udp-port P (54321), --fingerprint FP (the
// "fp" of the pairing QR code; without it any certificate is accepted and its fingerprint is
// shown), --device-id ID --token T (the credentials a pairing printed).

#include "phonesim/phonesimulator.h"

#include <cstring>
#include <iostream>
#include <vector>

using gavrello::phonesim::Answer;
using gavrello::phonesim::Credentials;
using gavrello::phonesim::PhoneSimulator;

namespace {

int usage()
{
    std::cerr << "usage: gavrello-phonesim [--host H] [--port P] [--udp-port P] [--fingerprint FP]\n"
                 "                         [--device-id ID --token T] pair CODE [DEVICE_ID [NAME]] |\n"
                 "                         get TARGET | post TARGET JSON | ping\n";
    return 2;
}

int show(const Answer& answer)
{
    std::cout << answer.status << ' ' << answer.contentType << '\n' << answer.body << '\n';
    return answer.status >= 200 && answer.status < 300 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    unsigned short port = 54323;
    unsigned short udpPort = 54321;
    std::string fingerprint;
    Credentials credentials;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--host")
            host = next();
        else if (arg == "--port")
            port = static_cast<unsigned short>(std::stoi(next()));
        else if (arg == "--udp-port")
            udpPort = static_cast<unsigned short>(std::stoi(next()));
        else if (arg == "--fingerprint")
            fingerprint = next();
        else if (arg == "--device-id")
            credentials.deviceId = next();
        else if (arg == "--token")
            credentials.token = next();
        else
            words.push_back(arg);
    }
    if (words.empty())
        return usage();

    try {
        const std::string& command = words[0];
        if (command == "ping") {
            const auto pong = PhoneSimulator::ping(host, udpPort, PhoneSimulator::pingDatagram(credentials));
            std::cout << (pong ? *pong : "(nessuna risposta)") << '\n';
            return pong ? 0 : 1;
        }
        PhoneSimulator phone(host, port, fingerprint);
        if (!credentials.deviceId.empty())
            phone.setCredentials(credentials);
        int status = 0;
        if (command == "pair" && words.size() >= 2)
            status = show(phone.pair(words[1], words.size() > 2 ? std::optional(words[2]) : std::nullopt,
                                     words.size() > 3 ? std::optional(words[3]) : std::nullopt));
        else if (command == "get" && words.size() == 2)
            status = show(phone.get(words[1]));
        else if (command == "post" && words.size() == 3)
            status = show(phone.request("POST", words[1], words[2], {{"Content-Type", "application/json"}}));
        else
            return usage();
        if (fingerprint.empty())
            std::cerr << "fingerprint del PC (non verificato): " << phone.lastFingerprint() << '\n';
        return status;
    } catch (const std::exception& e) {
        std::cerr << "errore: " << e.what() << '\n';
        return 1;
    }
}
