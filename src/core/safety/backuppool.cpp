#include "safety/backuppool.h"

#include <QThreadPool>

namespace gavrello {

namespace {
constexpr int kThreads = 2;

QThreadPool* makePool()
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(kThreads);
    return pool;
}
} // namespace

QThreadPool& backupPool()
{
    // Never destroyed: pending work may still hold it while the process exits.
    static QThreadPool* const pool = makePool();
    return *pool;
}

} // namespace gavrello
