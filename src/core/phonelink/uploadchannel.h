#pragma once

#include "phonelink/filereceiver.h"
#include "phonelink/transport/uploadhandler.h"

#include <nlohmann/json.hpp>

class QThreadPool;

namespace gavrello {

class AppState;
class SyncFollowUp;
class TrustedDevicesStore;

// The upload channel's requests: one JSON object per connection, checked against the paired
// devices, then one of five commands — a liveness check, the two listings the phone compares
// with, and the two ways of sending a file. Anything that goes wrong is logged "Errore TCP"
// and the connection ends without an answer.
class UploadChannel : public transport::UploadHandler {
public:
    UploadChannel(AppState& state, const TrustedDevicesStore& devices, QThreadPool& workers, SyncFollowUp& followUp);

    QCoro::Task<std::optional<QByteArray>> handle(QByteArray request) override;
    void failed(QString reason) override;

    const FileReceiver& receiver() const { return m_receiver; }

private:
    QCoro::Task<std::optional<QByteArray>> serve(QByteArray bytes);
    QCoro::Task<QByteArray> listNewFiles(nlohmann::json body);
    QCoro::Task<QByteArray> listSyncedFiles();

    AppState& m_state;
    const TrustedDevicesStore& m_devices;
    QThreadPool& m_workers;
    FileReceiver m_receiver;
};

} // namespace gavrello
