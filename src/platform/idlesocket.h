#pragma once

namespace platform {

// Between two commands a server says nothing unasked: one that did (a 421 for an idle
// connection) or hung up has ended the connection, and what waits there would be taken
// as the answer to the next command. Such a socket is shut and emptied, so that libcurl
// finds the connection ended and opens a new one; true when it was.
bool shutIfServerSpoke(int fd);

} // namespace platform
