#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

class QObject;

namespace gavrello::transport {

// The two hops between the threads. The network thread posts work to the Qt loop through a
// QObject that lives there (it must outlive the network loop); the Qt loop posts answers back
// only while the network loop exists.
void postToQt(QObject* context, std::function<void()> work);
void postToNetwork(const std::weak_ptr<boost::asio::io_context>& loop, std::function<void()> work);

} // namespace gavrello::transport
