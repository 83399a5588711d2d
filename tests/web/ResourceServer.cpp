// Serves the embedded page over loopback HTTP, answering every request from getResource, so
// that browser tests load exactly what the editor's web view gets. Prints its port, then
// serves until it is ended; misses are logged to stderr by getResource's own line.
#include "ResourceTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace
{
// Each line is flushed as soon as it is written, so a parent reading stderr sees each miss
// straight away.
struct StderrLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        std::fflush (stderr);
    }
};

// send may write only part of the buffer, so it is called again on the rest. MSG_NOSIGNAL makes a
// closed peer return an error instead of raising SIGPIPE, which would end the whole server.
bool sendAll (int socket, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t> (sent);
    }
    return true;
}

// Reads until the blank line that ends the head, or until 64 KiB has come in. Bytes received past
// that line are not kept for the next request. An empty result means the peer closed or the read
// failed.
std::string readRequestHead (int socket)
{
    std::string head;
    char buffer[4096];
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
        const auto got = ::recv (socket, buffer, sizeof (buffer), 0);
        if (got <= 0)
            return {};
        head.append (buffer, static_cast<size_t> (got));
    }
    return head;
}

// Answers requests on one kept-alive connection in turn until the client closes or a send fails.
// Each connection runs on its own detached thread.
void serve (int socket)
{
    for (;;)
    {
        const auto head = readRequestHead (socket);
        // For "GET /fonts/inter.woff2 HTTP/1.1", the target between the two spaces is
        // "/fonts/inter.woff2". A query string is kept and so misses.
        const auto firstSpace = head.find (' ');
        const auto secondSpace = head.find (' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos)
            break;

        // The target is handed over raw, as the web view hands the provider its path.
        const auto target = head.substr (firstSpace + 1, secondSpace - firstSpace - 1);
        const auto resource = getResource (juce::String::fromUTF8 (target.data(), static_cast<int> (target.size())));

        std::string header;
        // Content-Length lets the browser reuse the connection. no-store makes every load come
        // from getResource again.
        if (resource)
            header = "HTTP/1.1 200 OK\r\nContent-Type: " + resource->mimeType.toStdString()
                   + "\r\nContent-Length: " + std::to_string (resource->data.size())
                   + "\r\nCache-Control: no-store\r\n\r\n";
        else
            header = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

        if (! sendAll (socket, header.data(), header.size())
            || (resource && ! sendAll (socket, resource->data.data(), resource->data.size())))
            break;
    }
    ::close (socket);
}
} // namespace

int main()
{
    StderrLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; getsockname then reads back which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 64) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        std::perror ("resource server");
        return 1;
    }

    // Flushed at once so a parent reading stdout learns the port before it connects.
    std::printf ("%d\n", ntohs (address.sin_port));
    std::fflush (stdout);

    for (;;)
    {
        // A failed accept is ignored and the loop waits again.
        const int connection = ::accept (listener, nullptr, nullptr);
        if (connection >= 0)
            std::thread (serve, connection).detach();
    }
}
