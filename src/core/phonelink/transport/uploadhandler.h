#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace gavrello::transport {

// What the upload server hands its requests to, on the event loop.
class UploadHandler {
public:
    virtual ~UploadHandler() = default;

    // Everything one connection sent; the answer to write, or none to close without one.
    virtual QCoro::Task<std::optional<QByteArray>> handle(QByteArray request) = 0;
    // A connection that failed before its request was complete (silence, a broken or oversized
    // request); it is closed without an answer.
    virtual void failed(QString reason) = 0;
};

} // namespace gavrello::transport
