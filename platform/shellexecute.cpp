/*
 * Decides which addresses may go to the desktop and sends each through one replaceable opener.
 * ShellExecuteA accepts only the open verb, with no parameters or directory, checks the address
 * with IsOpenableAddress, re-encodes it in full and calls the opener. OpenHelpFile turns the
 * stored help path into a file URL for the same opener. The opener and the help path are
 * function-local statics shared by every call.
 */
#include "platform/shellexecute.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <utility>

namespace win {
namespace {

bool OpenOnDesktop(const std::string& url) {
    // Both callers here pass a fully encoded URL, so strict parsing takes it as it is.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

DesktopOpener& Opener() {
    static DesktopOpener opener = OpenOnDesktop;
    return opener;
}

std::string& HelpFile() {
    static std::string path;
    return path;
}

// Tolerant parsing after trimming, used both by the checks and for the encoded form that
// ShellExecuteA hands on, so both see the same URL.
QUrl Parsed(const std::string& address) {
    return QUrl(QString::fromStdString(address).trimmed(), QUrl::TolerantMode);
}

} // namespace

bool IsWebAddress(const std::string& address) {
    const QUrl url = Parsed(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool IsOpenableAddress(const std::string& address) {
    if (IsWebAddress(address))
        return true;
    const QUrl url = Parsed(address);
    // A mailto address needs a recipient, so "mailto:" alone is refused.
    return url.isValid() && url.scheme().toLower() == "mailto" && !url.path().isEmpty();
}

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char* parameters,
                        const char* directory, int) {
    const std::string what = verb ? verb : "";
    // An empty or null verb counts as open, and the comparison ignores case.
    if (!what.empty() && QString::fromStdString(what).toLower() != "open")
        return SE_ERR_NOASSOC;
    const std::string address = file ? file : "";
    if (QString::fromStdString(address).trimmed().isEmpty())
        return SE_ERR_FNF;
    if ((parameters && *parameters) || (directory && *directory) || !IsOpenableAddress(address))
        return SE_ERR_NOASSOC;
    const std::string url = Parsed(address).toString(QUrl::FullyEncoded).toStdString();
    return Opener()(url) ? kShellExecuteDone : SE_ERR_ACCESSDENIED;
}

void SetApplicationHelpFile(const std::string& path) {
    HelpFile() = path;
}

const std::string& ApplicationHelpFile() {
    return HelpFile();
}

bool OpenHelpFile() {
    const std::string& path = HelpFile();
    if (path.empty() || !QFileInfo(QString::fromStdString(path)).isFile())
        return false;
    const QUrl url =
        QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
    return Opener()(url.toString(QUrl::FullyEncoded).toStdString());
}

DesktopOpener SetDesktopOpener(DesktopOpener opener) {
    // Moved out before the assignment, so the caller gets back the opener that was in force,
    // including the default.
    DesktopOpener previous = std::move(Opener());
    Opener() = opener ? std::move(opener) : DesktopOpener(OpenOnDesktop);
    return previous;
}

} // namespace win
