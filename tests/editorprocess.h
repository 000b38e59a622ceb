// The stand-in editor as a child process, driven through its standard input. While a
// test waits for an answer it keeps serving its own window messages, as the editor's
// sends wait for this process.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <chrono>
#include <cstdint>

class EditorProcess {
public:
    EditorProcess() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.start(WAVELSIM_PATH, {});
        const QString ready = ReadLine();
        handle_ = ready.startsWith("ready ") ? ready.section(' ', 1).toUInt() : 0;
    }
    ~EditorProcess() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.write("quit\n");
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // The editor's window handle; 0 when it did not start.
    uint32_t Handle() const { return handle_; }

    // The editor's next answer (empty after 10 s without one).
    QString ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!process_.canReadLine() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            process_.waitForReadyRead(1);
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QString Command(const QString& line) {
        process_.write((line + "\n").toUtf8());
        return ReadLine();
    }
    // The editor's process id.
    qint64 Pid() const { return process_.processId(); }
    // Ends the editor at once, as a crash would.
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    uint32_t handle_ = 0;
};
