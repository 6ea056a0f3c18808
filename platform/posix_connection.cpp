// The remote debugger's connection over POSIX sockets, bound to the loopback interface only.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"

namespace talvo {

namespace {

// One accepted client socket. The object owns the descriptor and closes it when destroyed, so
// copying is barred: two owners would close the same number twice.
class PosixConnection final : public DebugConnection {
public:
    explicit PosixConnection(int fd) : fd_(fd) {}
    ~PosixConnection() override { ::close(fd_); }
    PosixConnection(const PosixConnection&) = delete;
    PosixConnection& operator=(const PosixConnection&) = delete;

    long read_some(uint8_t* buffer, size_t size) override
    {
        for (;;) {
            // MSG_DONTWAIT makes this one call non-blocking and leaves the socket's own mode
            // alone, so sends can still wait for room.
            const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
            if (got > 0) {
                return static_cast<long>(got);
            }
            // recv gives 0 once the client has closed its side, but also for a `size` of 0, so
            // callers must offer room for at least one byte.
            if (got == 0) {
                return -1;
            }
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    bool wait_readable(int timeout_ms) override
    {
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout_ms);
        // A close or an error ends the wait too, so true does not promise bytes; read_some tells
        // which it was. A timeout or an interrupted poll gives false.
        return ready > 0;
    }

    bool write_all(const char* data, size_t size) override
    {
        while (size > 0) {
            // MSG_NOSIGNAL: a client that went away must not end the process with SIGPIPE.
            const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // Waits up to a second for room, then sends again whatever poll said: send
                    // itself reports a client that has gone.
                    pollfd entry{fd_, POLLOUT, 0};
                    ::poll(&entry, 1, 1000);
                    continue;
                }
                return false;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

private:
    int fd_;
};

// Owns the listening socket until accept_client has run or the object goes. From then on fd_ is
// -1, while port_ is kept apart so that port() still answers.
class PosixListener final : public DebugListener {
public:
    PosixListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
    ~PosixListener() override { close_listening(); }
    PosixListener(const PosixListener&) = delete;
    PosixListener& operator=(const PosixListener&) = delete;

    uint16_t port() const override { return port_; }

    bool wait_for_client(int timeout_ms) override
    {
        // With no socket left, true sends the caller on to accept_client, which returns null at
        // once.
        if (fd_ < 0) {
            return true;
        }
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout_ms);
        // A signal that broke the wait is no knock: the accept would wait for a client that
        // never comes (and the caller is to look at why the signal came).
        return ready > 0 || (ready < 0 && errno != EINTR);
    }

    std::unique_ptr<DebugConnection> accept_client() override
    {
        if (fd_ < 0) {
            return nullptr;
        }
        int client = -1;
        do {
            client = ::accept(fd_, nullptr, nullptr);
        } while (client < 0 && errno == EINTR);
        // Closed whether or not the accept succeeded, so a listener yields at most one client.
        close_listening();
        if (client < 0) {
            return nullptr;
        }
        // Packets are small and answered one by one: send each at once.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return std::make_unique<PosixConnection>(client);
    }

private:
    void close_listening()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            // The -1 keeps the destructor from closing the number again after accept_client has,
            // when it may already belong to another file.
            fd_ = -1;
        }
    }
    int fd_;
    uint16_t port_;
};

}  // namespace

std::unique_ptr<DebugListener> listen_on_loopback(uint16_t port, std::string* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT; it has
    // to be set before bind.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address are stored in network byte order: port 8080 (0x1F90) becomes the bytes 1F
    // 90.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // bind picks the number when `port` is 0, so the bound address is read back. getsockname takes
    // `length` as the room available, so it must be set first.
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixListener>(fd, ntohs(address.sin_port));
}

}  // namespace talvo
