#pragma once

#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "freeports.h"
#include "phonelink/offloop.h"
#include "phonelink/phonelink.h"
#include "phonesim/phonesimulator.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace gavrello::test {

// Runs a blocking call (the phone simulator's) on a thread of its own while the event loop
// keeps serving it.
template <typename Fn>
auto besideLoop(Fn fn) -> std::invoke_result_t<Fn&>
{
    QThreadPool thread;
    thread.setMaxThreadCount(1);
    return await(runOffLoop(thread, std::move(fn)));
}

// A running phone link on free loopback ports, with the catalogue of a fresh AppState and a
// phone simulator that pins the link's certificate.
class PhoneLinkTest : public testing::Test {
protected:
    PhoneLinkTest();
    void SetUp() override;


    virtual transport::Limits limits() const { return {}; }

    // Pairs the simulator through the real route; its credentials are used from then on.
    phonesim::Credentials pairPhone(const std::string& deviceId = "phone-1");

    phonesim::Answer get(const std::string& target)
    {
        return besideLoop([&] { return phone->get(target); });
    }
    phonesim::Answer post(const std::string& target, const std::string& body)
    {
        return besideLoop([&] { return phone->request("POST", target, body); });
    }
    phonesim::Answer local(const std::string& target, const std::map<std::string, std::string>& headers = {})
    {
        return besideLoop([&] { return phonesim::PhoneSimulator::plainRequest("127.0.0.1", link->localPort(), target, headers); });
    }
    phonesim::UploadAnswer upload(const nlohmann::json& request,
                                  phonesim::Ending ending = phonesim::Ending::CloseNotify)
    {
        return besideLoop([&] { return phone->upload(request, ending); });
    }
    void execute(const QString& sql) { await(state.db().execute(sql)); }
    SqlRows select(const QString& sql) { return await(state.db().select(sql)); }
    // One line per row: the values joined by '|', "NULL" for null, reals in their short form.
    QStringList rows(const QString& sql);

    TestPlatform platform;
    ScriptedPrompts prompts;
    // The real thumbnail worker; ffmpeg from the PATH.
    AppState state{platform.platform, prompts, nullptr,
                   ProgramFiles{QCoreApplication::applicationDirPath(), GAVRELLO_THUMBWORKER}};
    std::unique_ptr<PhoneLink> link;
    std::optional<phonesim::PhoneSimulator> phone;
};

} // namespace gavrello::test
