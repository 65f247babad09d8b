#include "platform/idlesocket.h"

#include <poll.h>
#include <sys/socket.h>

namespace platform {

bool shutIfServerSpoke(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    ::shutdown(fd, SHUT_RDWR);
    // Bounded: a server that keeps sending leaves the socket shut for writing, which
    // fails the next command at once.
    char buffer[4096];
    for (int i = 0; i < 64 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
    }
    return true;
}

} // namespace platform
