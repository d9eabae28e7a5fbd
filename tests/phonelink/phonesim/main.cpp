// gavrello-phonesim: plays the phone against a running Gavrello, for a person at a terminal.
//
//   gavrello-phonesim [options] pair CODE [DEVICE_ID [DEVICE_NAME]]
//   gavrello-phonesim [options] get TARGET            e.g. get /stats, get '/files?search=IMG'
//   gavrello-phonesim [options] post TARGET JSON      e.g. post /needed '{"files":[]}'
//   gavrello-phonesim [options] ping
//   gavrello-phonesim [options] merge JSON            e.g. merge '{"files":[],"last_sync_ts":0}'
//   gavrello-phonesim [options] upload JSON           e.g. upload '{"command":"ping"}'
//   gavrello-phonesim [options] send FILE [MEDIA_TYPE [FOLDER]]
//                                                     whole up to 8 MiB, else in 16 MiB chunks
//
// Options: --host H (127.0.0.1), --port P (54323), --upload-port P (54322), --udp-port P
// (54321), --fingerprint FP (the "fp" of the pairing QR code; without it any certificate is
// accepted and its fingerprint is shown), --device-id ID --token T (the credentials a pairing
// printed), --fin (end upload requests with a bare TCP FIN instead of a TLS close_notify).

#include "phonesim/phonesimulator.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

using gavrello::phonesim::Answer;
using gavrello::phonesim::Credentials;
using gavrello::phonesim::Ending;
using gavrello::phonesim::PhoneFile;
using gavrello::phonesim::PhoneSimulator;
using gavrello::phonesim::UploadAnswer;

namespace {

constexpr std::size_t kWholeFileLimit = 8 << 20;
constexpr std::size_t kChunkSize = 16 << 20;

int usage()
{
    std::cerr << "usage: gavrello-phonesim [--host H] [--port P] [--upload-port P] [--udp-port P] [--fingerprint FP]\n"
                 "                         [--device-id ID --token T] [--fin] pair CODE [DEVICE_ID [NAME]] |\n"
                 "                         get TARGET | post TARGET JSON | merge JSON | ping |\n"
                 "                         upload JSON | send FILE [MEDIA_TYPE [FOLDER]]\n";
    return 2;
}

int showUpload(const UploadAnswer& answer)
{
    std::cout << (answer.answered ? answer.body : "(nessuna risposta)") << '\n';
    return answer.answered ? 0 : 1;
}

PhoneFile readPhoneFile(const std::vector<std::string>& words)
{
    std::ifstream in(words[1], std::ios::binary);
    if (!in)
        throw std::runtime_error("impossibile leggere " + words[1]);
    PhoneFile file;
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.name = words[1].substr(words[1].find_last_of('/') + 1);
    if (words.size() > 2)
        file.mediaType = words[2];
    if (words.size() > 3)
        file.folder = words[3];
    return file;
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
    unsigned short uploadPort = 54322;
    Ending ending = Ending::CloseNotify;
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
        else if (arg == "--upload-port")
            uploadPort = static_cast<unsigned short>(std::stoi(next()));
        else if (arg == "--fin")
            ending = Ending::TcpFin;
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
        PhoneSimulator phone(host, port, fingerprint, uploadPort);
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
        else if (command == "merge" && words.size() == 2)
            status = show(phone.merge(nlohmann::json::parse(words[1])));
        else if (command == "upload" && words.size() == 2)
            status = showUpload(phone.upload(nlohmann::json::parse(words[1]), ending));
        else if (command == "send" && words.size() >= 2 && words.size() <= 4) {
            const PhoneFile file = readPhoneFile(words);
            if (file.bytes.size() <= kWholeFileLimit)
                status = showUpload(phone.sendFile(file, ending));
            else
                for (const UploadAnswer& answer : phone.sendChunks(file, kChunkSize, {}, ending))
                    status |= showUpload(answer);
        } else
            return usage();
        if (fingerprint.empty())
            std::cerr << "fingerprint del PC (non verificato): " << phone.lastFingerprint() << '\n';
        return status;
    } catch (const std::exception& e) {
        std::cerr << "errore: " << e.what() << '\n';
        return 1;
    }
}
