/*
 * Owns one io_context created with a concurrency hint of 1, a work guard that keeps run() from
 * returning while idle, and the thread that runs it.
 */
#include "phonelink/transport/networkloop.h"

namespace gavrello::transport {

NetworkLoop::NetworkLoop()
    : m_context(std::make_shared<boost::asio::io_context>(1))
    , m_work(m_context->get_executor())
{
}

NetworkLoop::~NetworkLoop()
{
    stop();
}

void NetworkLoop::start()
{
    // Guarded, so a second start() does not spawn another thread.
    if (!m_thread.joinable())
        m_thread = std::thread([context = m_context] { context->run(); });
}

void NetworkLoop::stop()
{
    m_work.reset();
    // Makes run() return even with handlers still queued; those handlers never run.
    m_context->stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace gavrello::transport
