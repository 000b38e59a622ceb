// THttpGet: the program's HTTP client. One GET of a URL, waited for on the calling (GUI)
// thread, whose body comes back as text.
//
// The wait is bounded: one overall deadline covers the whole request (name lookup,
// connecting, redirects and the body), so a server that accepts and never answers, or
// one that trickles bytes without end, costs at most the deadline. While it waits,
// timers, painting and other non-input events keep running; the user's input waits.
// Only http and https URLs are fetched, redirects only to http or https (never from
// https down to http), each redirect asked for once and at most kMaxRedirects of them; a
// body larger than the cap is refused, and a reply with an HTTP error status (or any
// status outside 200-299) is a failure.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>

class QNetworkAccessManager;
class QUrl;

// What becomes of a redirect from From to To (To resolved against From already), the
// Hop-th redirect of one request (the first is 1).
enum class TRedirectDecision {
    Follow,
    TooMany,   // more than THttpGet::kMaxRedirects
    NotWeb,    // not an http or https address, or one without a host
    Downgrade, // from https down to http
};
TRedirectDecision DecideRedirect(const QUrl& from, const QUrl& to, int hop);

struct THttpResult {
    bool ok = false;
    std::string body;  // the body's bytes, when ok
    std::string error; // why it failed, for a person reading a trace
    int status = 0;    // the HTTP status of the last reply, 0 when none came
    bool html = false; // the body is declared an HTML page
};

class THttpGet : public QObject {
    Q_OBJECT
public:
    explicit THttpGet(QObject* owner = nullptr);
    ~THttpGet() override;

    // The most redirects followed in one request.
    static constexpr int kMaxRedirects = 5;

    // Fetches Url. DeadlineMs bounds the whole request; a body of more than MaxBytes
    // bytes is a failure. A call made while another is waiting fails at once.
    THttpResult Get(const std::string& url, int deadlineMs, int64_t maxBytes);

    // Whether a request is being waited for.
    bool Busy() const { return busy_; }

private:
    QNetworkAccessManager* manager_ = nullptr; // made on first use
    bool busy_ = false;
};
