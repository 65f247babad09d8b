/*
 * Runs a TCP relay on a loopback port. A thread forwards bytes between each accepted client and a
 * new connection to the server's port, watching the client's bytes for a marker. Once the marker
 * has been seen the set number of times, the thread stops reading from the client until go() is
 * called, while server replies still flow. waitForMarker and markerTaken read the flag under the
 * same mutex the thread sets it under. The destructor sets m_end and calls go(), and the thread
 * notices within one 50 ms poll and is joined.
 */
#include "support/slowline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets bind pick any free port.
    a.sin_port = htons(quint16(port));
    return a;
}
} // namespace

SlowLine::SlowLine(int serverPort, QByteArray marker, int occurrence)
    : m_marker(std::move(marker)), m_occurrence(occurrence)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Taken by the accepted socket: the line itself holds little.
    const int small = 4096;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a = loopback(0);
    // On failure m_port stays 0 and no thread starts, which the destructor's joinable check allows
    // for.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 1) != 0)
        return;
    socklen_t len = sizeof a;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len);
    // getsockname gives back the port the system chose, which port() reports.
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this, serverPort] { carry(serverPort); });
}

SlowLine::~SlowLine()
{
    // m_end is atomic because both loops of carry read it without the mutex, once every 50 ms
    // poll.
    m_end = true;
    go();
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
}

bool SlowLine::waitForMarker(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_seen.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_markerTaken; });
}

bool SlowLine::markerTaken()
{
    std::lock_guard lock(m_mutex);
    return m_markerTaken;
}

void SlowLine::go()
{
    std::lock_guard lock(m_mutex);
    m_going = true;
}

void SlowLine::carry(int serverPort)
{
    // One client at a time, each over a connection of its own to the server.
    QByteArray taken;
    int seen = 0;
    while (!m_end) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The 50 ms timeout bounds how long the thread takes to see m_end.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(serverPort);
        // When accept or connect fails the inner loop is skipped and whatever was opened is
        // closed.
        bool open = client >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
        char buffer[2048];
        while (open && !m_end) {
            bool holding = false;
            {
                std::lock_guard lock(m_mutex);
                // Once holding, the client is polled for no events, so its bytes stay in the small
                // receive buffer and its writes back up.
                holding = m_markerTaken && !m_going;
            }
            pollfd fds[2] = {{server, POLLIN, 0}, {client, short(holding ? 0 : POLLIN), 0}};
            if (::poll(fds, 2, 50) < 0)
                break;
            if (fds[0].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                // A read of 0 (the peer closed) or a short write ends this connection, and the
                // outer loop waits for the next client.
                open = n > 0 && ::write(client, buffer, size_t(n)) == n;
            }
            if (open && fds[1].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                open = n > 0 && ::write(server, buffer, size_t(n)) == n;
                if (open) {
                    // Only as much as a marker cut in two needs is kept of what went before.
                    taken = taken.right(m_marker.size() - 1) + QByteArray(buffer, qsizetype(n));
                    std::lock_guard lock(m_mutex);
                    // The kept tail is one byte shorter than the marker, so no occurrence in it is
                    // counted twice. seen counts across connections.
                    for (qsizetype at = taken.indexOf(m_marker); at >= 0 && !m_markerTaken;
                         at = taken.indexOf(m_marker, at + 1)) {
                        // With occurrence 2, the first match only brings seen to 1; the second
                        // sets the flag and wakes waitForMarker.
                        if (++seen == m_occurrence) {
                            m_markerTaken = true;
                            m_seen.notify_all();
                        }
                    }
                }
            }
        }
        if (client >= 0)
            ::close(client);
        ::close(server);
    }
}
