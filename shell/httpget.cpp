/*
 * Fetches one http or https resource while the GUI thread waits, returning success, status, body
 * and an HTML flag, or an error text. Get sends a request for each address of a redirect chain and
 * waits in a local event loop that holds back user input. It stops when one shared deadline runs
 * out, or when the announced or received body passes the cap. DecideRedirect judges each hop
 * against the previous address and the hop count. busy_ turns away a nested call that the event
 * loop could let in.
 */
#include "shell/httpget.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

// The scheme is compared case-insensitively, so "HTTPS" passes.
bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

// ok stays false, which is how callers tell a failure.
THttpResult Failure(std::string why, int status = 0) {
    THttpResult result;
    result.error = std::move(why);
    result.status = status;
    return result;
}

} // namespace

// hop counts the request just answered, so at most kMaxRedirects redirects are followed; the
// checks run in order: count, then scheme and host, then an https-to-http step, while http to
// https is followed.
TRedirectDecision DecideRedirect(const QUrl& from, const QUrl& to, int hop) {
    if (hop > THttpGet::kMaxRedirects)
        return TRedirectDecision::TooMany;
    if (!IsWebScheme(to) || to.host().isEmpty())
        return TRedirectDecision::NotWeb;
    if (from.scheme().toLower() == "https" && to.scheme().toLower() == "http")
        return TRedirectDecision::Downgrade;
    return TRedirectDecision::Follow;
}

THttpGet::THttpGet(QObject* owner) : QObject(owner) {}

THttpGet::~THttpGet() = default;

// Redirects are followed here, one request per address of the chain, rather than by the
// network layer, so that each is asked for once and judged by DecideRedirect.
THttpResult THttpGet::Get(const std::string& url, int deadlineMs, int64_t maxBytes) {
    if (busy_)
        return Failure("another request is still waiting");
    // A bad address is refused before busy_ is set, so it never blocks a later call.
    QUrl target(QString::fromStdString(url).trimmed(), QUrl::StrictMode);
    if (!target.isValid() || !IsWebScheme(target) || target.host().isEmpty())
        return Failure("not an http or https address: " + url);

    busy_ = true;
    struct Unbusy {
        bool& flag;
        ~Unbusy() { flag = false; }
    } unbusy{busy_};

    if (!manager_) {
        manager_ = new QNetworkAccessManager(this);
        // Replies are not deleted by the manager because the unique_ptr below owns each one.
        manager_->setAutoDeleteReplies(false);
    }
    // One deadline covers every hop of the chain; a negative value counts as zero.
    const QDeadlineTimer deadline(std::max(0, deadlineMs));
    for (int hop = 1;; ++hop) {
        QNetworkRequest request(target);
        // Manual redirects make Qt return the 3xx answer with its target, which the loop judges
        // itself.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvik"));

        const std::unique_ptr<QNetworkReply> reply(manager_->get(request));
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        std::string refused; // why this side ended the request
        QByteArray body;

        // The first reason is kept; abort raises finished, which quits the wait.
        const auto stop = [&](std::string why) {
            if (refused.empty())
                refused = std::move(why);
            reply->abort(); // raises finished, which ends the wait
        };
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop,
                         [&] { stop("no whole answer within the deadline"); });
        // Refuses early when Content-Length announces more than the cap, before any body arrives.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            bool known = false;
            const qlonglong length =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > maxBytes)
                stop("the body is larger than the cap");
        });
        // Counts the bytes actually received, for answers without a length or with a wrong one.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
            body += reply->readAll();
            if (body.size() > maxBytes)
                stop("the body is larger than the cap");
        });

        if (!reply->isFinished()) {
            // An expired deadline gives 0, so the timer fires at once and aborts the request.
            timer.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
            // Painting and timers go on; the user's clicks and keys wait for the answer.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        timer.stop();
        // Later signals of the reply no longer reach the loop or these locals.
        QObject::disconnect(reply.get(), nullptr, &loop, nullptr);

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A refusal is tested before the error, since abort leaves an error whose text would hide
        // the reason.
        if (!refused.empty())
            return Failure(refused, status);
        if (reply->error() != QNetworkReply::NoError)
            return Failure(reply->errorString().toStdString(), status);
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (status >= 300 && status <= 399 && location.isValid()) {
            // resolved turns a relative Location into a full address based on the current one.
            const QUrl next = target.resolved(location.toUrl());
            switch (DecideRedirect(target, next, hop)) {
            case TRedirectDecision::Follow:
                break;
            case TRedirectDecision::TooMany:
                return Failure("too many redirects", status);
            case TRedirectDecision::NotWeb:
                return Failure("redirected to an address that is not http or https", status);
            case TRedirectDecision::Downgrade:
                return Failure("redirected from https down to http", status);
            }
            // The deadline is checked again before starting another hop.
            if (deadline.hasExpired())
                return Failure("no whole answer within the deadline", status);
            target = next;
            continue;
        }
        if (status < 200 || status > 299)
            return Failure("HTTP status " + std::to_string(status), status);
        // Reads what is left after finished, then checks the cap against the whole body.
        body += reply->readAll();
        if (body.size() > maxBytes)
            return Failure("the body is larger than the cap", status);
        THttpResult result;
        result.ok = true;
        result.status = status;
        result.body = body.toStdString();
        result.html = reply->header(QNetworkRequest::ContentTypeHeader)
                          .toString()
                          .trimmed()
                          .startsWith(QLatin1String("text/html"), Qt::CaseInsensitive);
        return result;
    }
}
