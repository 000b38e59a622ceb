#include "shell/httpget.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

THttpResult Failure(std::string why, int status = 0) {
    THttpResult result;
    result.error = std::move(why);
    result.status = status;
    return result;
}

} // namespace

THttpGet::THttpGet(QObject* owner) : QObject(owner) {}

THttpGet::~THttpGet() = default;

THttpResult THttpGet::Get(const std::string& url, int deadlineMs, int64_t maxBytes) {
    if (busy_)
        return Failure("another request is still waiting");
    const QUrl target(QString::fromStdString(url).trimmed(), QUrl::StrictMode);
    if (!target.isValid() || !IsWebScheme(target) || target.host().isEmpty())
        return Failure("not an http or https address: " + url);

    busy_ = true;
    struct Unbusy {
        bool& flag;
        ~Unbusy() { flag = false; }
    } unbusy{busy_};

    if (!manager_) {
        manager_ = new QNetworkAccessManager(this);
        manager_->setAutoDeleteReplies(false);
    }
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvik"));

    const std::unique_ptr<QNetworkReply> reply(manager_->get(request));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    std::string refused; // why this side ended the request
    QByteArray body;

    const auto stop = [&](std::string why) {
        if (refused.empty())
            refused = std::move(why);
        reply->abort(); // raises finished, which ends the wait
    };
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop,
                     [&] { stop("no whole answer within the deadline"); });
    int redirects = 0;
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& to) {
        const QUrl next = reply->url().resolved(to);
        // Counted here too, so the limit holds under the user-verified policy as well.
        if (++redirects > kMaxRedirects)
            stop("too many redirects");
        else if (!IsWebScheme(next) || next.host().isEmpty())
            stop("redirected to an address that is not http or https");
        else if (reply->url().scheme().toLower() == "https" && next.scheme().toLower() == "http")
            stop("redirected from https down to http");
        else
            emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        bool known = false;
        const qlonglong length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBytes)
            stop("the body is larger than the cap");
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxBytes)
            stop("the body is larger than the cap");
    });

    if (!reply->isFinished()) {
        deadline.start(std::max(0, deadlineMs));
        // Painting and timers go on; the user's clicks and keys wait for the answer.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();
    QObject::disconnect(reply.get(), nullptr, &loop, nullptr);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!refused.empty())
        return Failure(refused, status);
    if (reply->error() != QNetworkReply::NoError)
        return Failure(reply->errorString().toStdString(), status);
    if (status < 200 || status > 299)
        return Failure("HTTP status " + std::to_string(status), status);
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
