// The HTTP client against a server in the test process: what it fetches, what it refuses,
// and that no server keeps it waiting past its deadline.
#include "shell/httpget.h"
#include "tests/shell/httpserver.h"

#include <QElapsedTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Cap on body bytes given to every Get; /declared serves kCap + 1 bytes, so a body just one byte
// over the cap must fail while still reporting status 200.
constexpr int64_t kCap = 16 * 1024;

// The same body must arrive directly, through an absolute redirect and through a relative Location
// resolved against the server's address; plain text leaves html false, and text/html with a
// charset parameter sets it.
TEST(HttpGet, FetchesABodyAndFollowsWebRedirects) {
    TestHttpServer server;
    server.File("/v.txt", "0.0.0.12\r\nhttps://www.example.com/get\r\n\r\nNews\r\n");
    server.Redirect("/moved", QByteArray::fromStdString(server.Url("/v.txt")));
    server.Redirect("/relative", "/v.txt");
    THttpGet http;
    for (const char* path : {"/v.txt", "/moved", "/relative"}) {
        SCOPED_TRACE(path);
        const THttpResult r = http.Get(server.Url(path), 5000, kCap);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "0.0.0.12\r\nhttps://www.example.com/get\r\n\r\nNews\r\n");
        EXPECT_FALSE(r.html);
    }
    server.Reply("/page", 200, "<html></html>", "Content-Type: text/html; charset=utf-8\r\n");
    EXPECT_TRUE(http.Get(server.Url("/page"), 5000, kCap).html);
}

// Every redirect of a chain is asked for once, on fresh and on kept connections, up to
// the limit; one more and the request fails.
TEST(HttpGet, ChainsOfRedirectsAreFollowedOnceEachUpToTheLimit) {
    // The hop loop below runs to one past this limit, so the test depends on the value 5; changing
    // the limit means changing the loop bound too.
    static_assert(THttpGet::kMaxRedirects == 5);
    for (const bool keepAlive : {false, true}) {
        // From 1 to 5 hops the chain ends at /v.txt with status 200; at 6 hops the sixth redirect
        // is refused, so the result keeps the 302 of /hop6 and /v.txt is never asked for.
        for (int hops = 1; hops <= 6; ++hops) {
            SCOPED_TRACE((keepAlive ? "kept connections, " : "fresh connections, ") +
                         std::to_string(hops) + " redirects");
            TestHttpServer server;
            // With keep-alive the server answers several requests on one connection, so the
            // per-path counts also catch a request sent twice over a reused connection.
            server.SetKeepAlive(keepAlive);
            server.File("/v.txt", "0.0.0.12\r\n");
            const auto hop = [](int n) { return "/hop" + QByteArray::number(n); };
            for (int n = 1; n <= hops; ++n)
                server.Redirect(hop(n), n < hops ? hop(n + 1) : "/v.txt");
            THttpGet http;
            const THttpResult r = http.Get(server.Url("/hop1"), 10000, kCap);
            const bool followed = hops <= THttpGet::kMaxRedirects;
            EXPECT_EQ(r.ok, followed) << r.error;
            EXPECT_EQ(r.body, followed ? "0.0.0.12\r\n" : "");
            EXPECT_EQ(r.status, followed ? 200 : 302);
            for (int n = 1; n <= hops; ++n)
                EXPECT_EQ(server.Requests(hop(n)), 1) << hop(n).toStdString();
            EXPECT_EQ(server.Requests("/v.txt"), followed ? 1 : 0);
            // The total equals each hop once plus the final file, so no request was retried.
            EXPECT_EQ(server.Requests(), hops + (followed ? 1 : 0));
        }
    }
}

// DecideRedirect is checked on its own: schemes compare without regard to case, so HTTPS to HTTP
// is still a downgrade; an http address with no host is NotWeb; and hop is the number of the
// redirect about to be followed, so 5 follows and 6 is TooMany.
TEST(HttpGet, RedirectsGoOnlyToWebAddressesAndNeverDownToHttp) {
    const struct {
        const char* from;
        const char* to;
        int hop;
        TRedirectDecision decision;
    } cases[] = {
        {"https://a.example.com/v", "http://a.example.com/v", 1, TRedirectDecision::Downgrade},
        {"HTTPS://a.example.com/v", "HTTP://b.example.com/v", 1, TRedirectDecision::Downgrade},
        {"http://a.example.com/v", "https://a.example.com/v", 1, TRedirectDecision::Follow},
        {"https://a.example.com/v", "https://b.example.com/w", 1, TRedirectDecision::Follow},
        {"http://a.example.com/v", "http://b.example.com/w", 1, TRedirectDecision::Follow},
        {"http://a.example.com/v", "file:///etc/passwd", 1, TRedirectDecision::NotWeb},
        {"http://a.example.com/v", "ftp://a.example.com/v", 1, TRedirectDecision::NotWeb},
        {"http://a.example.com/v", "http:///v", 1, TRedirectDecision::NotWeb},
        {"http://a.example.com/v", "http://a.example.com/w", 5, TRedirectDecision::Follow},
        {"http://a.example.com/v", "http://a.example.com/w", 6, TRedirectDecision::TooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ", redirect " + std::to_string(c.hop));
        EXPECT_EQ(DecideRedirect(QUrl(c.from), QUrl(c.to), c.hop), c.decision);
    }
}

// Each case must fail with an empty body and, where a status is given, with that status: redirects
// to other schemes keep their 302, and oversized bodies keep 200, whether their length is declared
// or they stream without end.
TEST(HttpGet, ErrorStatusesBigBodiesAndOtherSchemesFail) {
    TestHttpServer server;
    server.Reply("/gone", 404, "not here");
    server.Reply("/broken", 500, "0.0.0.12\r\n");
    server.Reply("/declared", 200, QByteArray(kCap + 1, 'x'));
    server.Behave("/flood", TestHttpServer::Kind::Flood);
    server.Redirect("/to-file", "file:///etc/passwd");
    server.Redirect("/to-ftp", "ftp://127.0.0.1/v.txt");
    server.Redirect("/loop", "/loop");
    THttpGet http;
    const struct {
        std::string url;
        int status;
    } cases[] = {
        {server.Url("/gone"), 404},
        {server.Url("/broken"), 500},
        {server.Url("/declared"), 200},
        {server.Url("/flood"), 200},
        {server.Url("/to-file"), 302},
        {server.Url("/to-ftp"), 302},
        {server.Url("/loop"), -1}, // whatever status Qt keeps
        {"file:///etc/passwd", 0},
        {"ftp://127.0.0.1/v.txt", 0},
        {"/etc/passwd", 0},
        {"", 0},
        {"http://", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        QElapsedTimer clock;
        clock.start();
        // Counted before each Get so that addresses refused outright, marked by status 0, are
        // shown to reach the server with no request at all.
        const int before = server.Requests();
        const THttpResult r = http.Get(c.url, 5000, kCap);
        if (c.status == 0) {
            EXPECT_EQ(server.Requests(), before)
                << "no request for an address that is no web address";
        }
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.body.empty());
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << r.error;
        }
        // The 4000 ms bound lies below the 5000 ms deadline, so each failure must come from the
        // refusal itself (error status, size cap, redirect rule) and not from running out the
        // clock; /flood and /loop in particular must stop early.
        EXPECT_LT(clock.elapsed(), 4000) << "ended by the deadline, not by the refusal";
    }
}

// Silent never answers, and Trickle sends one byte every 50 ms without end, so activity keeps
// arriving; only the 700 ms deadline for the whole request can end it.
TEST(HttpGet, NoServerHoldsItPastTheDeadline) {
    TestHttpServer server;
    server.Behave("/silent", TestHttpServer::Kind::Silent);
    server.Behave("/trickle", TestHttpServer::Kind::Trickle);
    THttpGet http;
    for (const char* path : {"/silent", "/trickle"}) {
        SCOPED_TRACE(path);
        QElapsedTimer clock;
        clock.start();
        const THttpResult r = http.Get(server.Url(path), 700, kCap);
        EXPECT_FALSE(r.ok);
        // The lower bound shows the call waited for the deadline instead of failing at once; the
        // upper bound leaves 1500 ms for tearing the request down.
        EXPECT_GE(clock.elapsed(), 600);
        EXPECT_LT(clock.elapsed(), 700 + 1500);
    }
}

} // namespace
