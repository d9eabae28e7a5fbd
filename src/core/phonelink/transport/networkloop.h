#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>

namespace gavrello::transport {

// The network thread: one Asio io_context that runs every listener of the phone link. It does
// transport only; requests go to the Qt loop and answers come back.
class NetworkLoop {
public:
    NetworkLoop();
    ~NetworkLoop();
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    boost::asio::io_context& context() { return *m_context; }
    // For code on the Qt loop that answers later: it posts only while the loop still exists.
    std::weak_ptr<boost::asio::io_context> handle() const { return m_context; }

    void start();
    // Stops the thread and waits for it; pending work is dropped. Idempotent.
    void stop();

private:
    std::shared_ptr<boost::asio::io_context> m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

} // namespace gavrello::transport
