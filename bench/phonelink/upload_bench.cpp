// Throughput of the upload channel over real TLS on loopback: a file sent in 16 MiB chunks,
// each on its own connection, as the phone sends large files. The requests are made before the
// clock starts; what is timed is the sending, the PC's decoding and writing, and the answers.
//
//   upload_bench [chunks=8] [runs=3]

#include "benchlink.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace gavrello;

namespace {
constexpr std::size_t kChunkSize = 16 << 20;
}

int main(int argc, char** argv)
{
    const int chunks = argc > 1 ? std::atoi(argv[1]) : 8;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    bench::BenchLink bench;
    bench.start();
    phonesim::PhoneSimulator phone = bench.phone();

    bool ok = true;
    for (int run = 1; run <= runs; ++run) {
        phonesim::PhoneFile file;
        file.name = "bench_" + std::to_string(run) + ".mp4";
        file.mediaType = "video";
        file.bytes.resize(std::size_t(chunks) * kChunkSize);
        for (std::size_t i = 0; i < file.bytes.size(); i += 4096)
            file.bytes[i] = char(i / 4096 + run);
        qint64 elapsed = 0;
        for (int index = 0; index < chunks; ++index) {
            const std::string request = [&] {
                nlohmann::json json = phone.chunkRequest(file, kChunkSize, index);
                json["device_id"] = "bench";
                json["token"] = bench.token.toStdString();
                return json.dump();
            }();
            QElapsedTimer clock;
            clock.start();
            const phonesim::UploadAnswer answer = bench::besideLoop([&] { return phone.uploadBytes(request); });
            elapsed += clock.elapsed();
            ok = ok && answer.answered;
        }
        const double megabytes = double(file.bytes.size()) / 1e6;
        std::printf("run %d: %.0f MB in %d chunks in %lld ms: %.0f MB/s\n", run, megabytes, chunks,
                    static_cast<long long>(elapsed), megabytes / (double(elapsed) / 1000.0));
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
