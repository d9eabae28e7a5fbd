#include "phonelink/transport/loopbridge.h"

#include <QMetaObject>
#include <QObject>

#include <boost/asio/post.hpp>

namespace gavrello::transport {

void postToQt(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void postToNetwork(const std::weak_ptr<boost::asio::io_context>& loop, std::function<void()> work)
{
    // Both the lock and the loop's destruction happen on the Qt thread, so they cannot race.
    if (const auto context = loop.lock())
        boost::asio::post(*context, std::move(work));
}

} // namespace gavrello::transport
