// One `/merge` of a phone catalogue into a PC catalogue, over real TLS on loopback: the time of
// the request and the process's peak memory while it runs. The phone sends its whole
// catalogue in one last request asking for everything (last_sync_ts 0), as on a first sync:
// four in five of its files the PC already knows, the rest new, with tags and deletions.
//
//   merge_bench [pcFiles=100000] [phoneFiles=50000] [runs=3]

#include "benchlink.h"

#include "app/detachedtask.h"
#include "catalogue/appdatabase.h"
#include "catalogue/schema.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace gavrello;
using Json = nlohmann::json;

namespace {

constexpr int kTagCount = 500;
constexpr int kPhoneDeletions = 1000;

std::string hashOf(int i)
{
    char hash[24];
    std::snprintf(hash, sizeof hash, "%020x", i);
    return hash;
}

// The PC: every file on its home volume, one in five also on a backup drive, some tagged.
QCoro::Task<> fillPc(AppDatabase& db, int files)
{
    return db.transaction([files](SqlConnection& c) {
        createPendingDeletions(c); // the start-up sequence makes it; the bench has none
        c.execute("INSERT INTO volumes (id, label, type, root_path, scan_from, is_backup) VALUES "
                  "('pc', 'PC', 'internal', '/', '/home/u', 0), ('bk', 'Backup', 'removable', '/media/bk', NULL, 1)");
        for (int i = 0; i < files; ++i) {
            const QString hash = QString::fromStdString(hashOf(i));
            const QString name = QStringLiteral("IMG_%1.jpg").arg(i);
            c.execute("INSERT INTO mapped_files (hash, name, size, created_at, lat, lng, media_type) "
                      "VALUES (?, ?, ?, ?, ?, ?, 'photo')",
                      {hash, name, qint64(100000 + i), qint64(1600000000000LL + i), 45.0 + i * 1e-5, 9.0});
            c.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
                      "VALUES (last_insert_rowid(), 'pc', ?, 'Pictures', 'local', 'pc', 1000)",
                      {QStringLiteral("/home/u/Pictures/") + name});
            if (i % 5 == 0)
                c.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, "
                          "synced_at) SELECT id, 'bk', ?, 'Backup', 'ok', 'bk', 2000 FROM mapped_files WHERE hash = ?",
                          {QStringLiteral("/media/bk/Backup/") + name, hash});
            if (i % 50 == 0)
                c.execute("INSERT INTO file_tags (file_id, tag) VALUES (?, 'vacanze')", {hash});
        }
    });
}

std::string phoneCatalogue(int pcFiles, int phoneFiles)
{
    Json body = Json::object();
    body["device_id"] = "bench";
    body["is_last"] = true;
    body["last_sync_ts"] = 0;
    Json& files = body["files"] = Json::array();
    const int known = phoneFiles * 4 / 5;
    for (int i = 0; i < phoneFiles; ++i) {
        const int id = i < known ? i : pcFiles + i; // the first ones the PC has, the rest are new
        const std::string name = "IMG_" + std::to_string(id) + ".jpg";
        files.push_back({{"id", hashOf(id)},
                         {"name", name},
                         {"size", 100000 + id},
                         {"created_at", 1600000000000LL + id},
                         {"lat", 45.0 + id * 1e-5},
                         {"lng", 9.0},
                         {"media_type", "photo"},
                         {"path", "/storage/emulated/0/DCIM/Camera/" + name},
                         {"folder", "Camera"}});
    }
    for (int i = 0; i < kTagCount; ++i)
        body["tags"].push_back({{"file_id", hashOf(i * 7)}, {"tag", "tag" + std::to_string(i % 20)}});
    for (int i = 0; i < kPhoneDeletions; ++i)
        body["deleted_ids"].push_back(hashOf(pcFiles * 2 + i)); // gone from the phone, never on the PC
    return body.dump();
}

} // namespace

int main(int argc, char** argv)
{
    const int pcFiles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int phoneFiles = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    bench::BenchLink bench;
    bench.wait(fillPc(bench.state.db(), pcFiles));
    bench.start();
    phonesim::PhoneSimulator phone = bench.phone();
    const std::string body = phoneCatalogue(pcFiles, phoneFiles);
    std::printf("PC: %d files; phone: %d files (%d new), request %.1f MB\n", pcFiles, phoneFiles,
                phoneFiles - phoneFiles * 4 / 5, double(body.size()) / 1e6);

    bool ok = true;
    for (int run = 1; run <= runs; ++run) {
        bench::resetPeakResident();
        const long residentBefore = bench::peakResidentKiB();
        QElapsedTimer clock;
        clock.start();
        const phonesim::Answer answer = bench::besideLoop([&] { return phone.request("POST", "/merge", body); });
        const qint64 elapsed = clock.elapsed();
        ok = ok && answer.status == 200;
        std::printf("run %d: %s in %lld ms, answer %.1f MB, peak memory %.0f MB (%.0f MB before the request)\n", run,
                    answer.status == 200 ? "merged" : "FAILED", static_cast<long long>(elapsed),
                    double(answer.body.size()) / 1e6, bench::peakResidentKiB() / 1024.0, residentBefore / 1024.0);
        std::fflush(stdout);
        // The map's reload after the merge ends before the next run starts.
        drainDetachedTasks(std::chrono::minutes(2));
    }
    return ok ? 0 : 1;
}
