/*
 * Tests routeFor, which maps a request path to a Route by exact, case-sensitive matching and
 * accepts one extra leading slash on every route but thumbnails_batch. It also tests
 * ApiDispatcher, which runs the handler added for a route, answers unknown or unserved paths with
 * 404 and turns a handler that throws into a generic 500.
 */
#include "phonelink/apidispatcher.h"
#include "support/awaittask.h"

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

TEST(ApiDispatcher, MatchesPathsAsThePhoneSendsThem)
{
    struct Case {
        const char* path;
        Route route;
        const char* why;
    };
    const Case cases[] = {
        {"stats", Route::Stats, "plain"},
        {"/stats", Route::Stats, "one extra slash, from //stats"},
        {"//stats", Route::None, "two extra slashes"},
        {"thumbnails_batch", Route::ThumbnailsBatch, "plain"},
        {"/thumbnails_batch", Route::None, "thumbnails_batch takes no extra slash"},
        {"stats/", Route::None, "no trailing-slash folding"},
        {"Stats", Route::None, "no case folding"},
        {"", Route::None, "the root"},
        {"thumbnail", Route::Thumbnail, "not taken for thumbnails_batch"},
        {"pairing_code", Route::PairingCode, "plain"},
        {"/last_sync", Route::LastSync, "one extra slash"},
        {"needed/x", Route::None, "no prefixes"},
    };
    // The reason string travels with each failure, so a broken case names the rule it covers.
    for (const Case& c : cases)
        EXPECT_EQ(routeFor(QString::fromLatin1(c.path)), c.route) << c.path << ": " << c.why;
}

TEST(ApiDispatcher, UnknownPathsAndUnservedRoutesAreNotFoundAndErrorsAreTheGeneric500)
{
    ApiDispatcher dispatcher;
    dispatcher.add(Route::Stats, [](HttpRequest) -> QCoro::Task<HttpResponse> { co_return HttpResponse::json(1); });
    dispatcher.add(Route::Synced, [](HttpRequest) -> QCoro::Task<HttpResponse> {
        throw std::runtime_error("broken");
        co_return HttpResponse::json(1);
    });
    const auto answer = [&](const char* target) {
        HttpRequest request;
        request.target = target;
        return test::await(dispatcher.dispatch(request));
    };
    EXPECT_EQ(answer("/stats").body, "1");
    // The query string is dropped before matching, and two leading slashes leave one extra slash,
    // which stats accepts.
    EXPECT_EQ(answer("//stats?x=1").body, "1");
    // No handler is added here for /volumes, so it must answer exactly like a path that matches
    // nothing; three slashes is one more than stats allows.
    for (const char* target : {"/nothing", "/volumes", "///stats"}) {
        const HttpResponse response = answer(target);
        EXPECT_EQ(response.status, 404) << target;
        EXPECT_EQ(response.body, "Not found") << target;
    }
    // The Synced handler throws, and the dispatcher must catch it and hide the message behind the
    // fixed 500 body.
    const HttpResponse failed = answer("/synced");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "Internal Server Error");
}

} // namespace
