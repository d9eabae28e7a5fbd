#pragma once

#include "app/appstate.h"
#include "phonelink/offloop.h"
#include "phonelink/phonelink.h"
#include "phonesim/phonesimulator.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>

namespace gavrello::bench {

// A running phone link on free loopback ports, in a home of its own (nothing of the real user's
// is touched), with one paired device. Make the QCoreApplication first.
class BenchLink {
public:
    BenchLink();

    // Starts the link and pairs the device "bench".
    void start();
    // A phone that holds the pairing's credentials and pins the link's certificate.
    phonesim::PhoneSimulator phone() const;
    // Runs the event loop until `task` ends.
    void wait(QCoro::Task<> task);

    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    AppState state{platform.platform, prompts, nullptr};
    std::unique_ptr<PhoneLink> link;
    QString token;
};

// Runs a blocking call (the phone's) on a thread of its own while the event loop serves it.
// The loop sleeps between events: spinning it would take a core from the PC's threads.
template <typename Fn>
auto besideLoop(Fn fn) -> std::invoke_result_t<Fn&>
{
    QThreadPool thread;
    thread.setMaxThreadCount(1);
    return test::await(runOffLoop(thread, std::move(fn)));
}

// This process's peak resident memory in KiB, and its reset to the current size.
long peakResidentKiB();
void resetPeakResident();

} // namespace gavrello::bench
