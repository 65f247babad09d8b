#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A slow line between a client and a server on 127.0.0.1: the client's bytes are taken a
// few at a time through a small receive buffer, and where the marker comes for the nth
// time taking stops until the test lets it go on. The server's replies pass freely.
class SlowLine {
public:
    SlowLine(int serverPort, QByteArray marker, int occurrence = 1);
    ~SlowLine();
    SlowLine(const SlowLine &) = delete;
    SlowLine &operator=(const SlowLine &) = delete;

    int port() const { return m_port; }
    // Waits until the line has taken that marker and stopped there.
    bool waitForMarker(int timeoutMs);
    bool markerTaken();
    void go();

private:
    void carry(int serverPort);

    QByteArray m_marker;
    int m_occurrence;
    int m_listener = -1;
    int m_port = 0;
    std::atomic_bool m_end{false};
    std::mutex m_mutex;
    std::condition_variable m_seen;
    bool m_markerTaken = false;
    bool m_going = false;
    std::thread m_thread;
};
