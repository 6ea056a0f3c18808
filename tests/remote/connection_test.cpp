// The remote debugger's socket: loopback only, a free port picked for 0, reads that never block,
// a closed client seen as such, and a second client refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace talvo {

namespace {

// A client socket connected to 127.0.0.1:port, or -1.
int connect_to(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Both ends live on this one thread, so each wait has a timeout and each step relies on the one
// before: connect, accept, exchange bytes, close.
TEST(DebugConnection, OneClientOnLoopbackWithReadsThatNeverBlock)
{
    std::string error;
    const std::unique_ptr<DebugListener> listener = listen_on_loopback(0, &error);
    ASSERT_NE(listener, nullptr) << error;
    const uint16_t port = listener->port();
    EXPECT_NE(port, 0) << "port 0 picks a free port and says which";
    EXPECT_FALSE(listener->wait_for_client(10)) << "no client has come yet";

    // The connect can complete before accept_client() is called because the system queues
    // connections on a listening socket.
    const int client = connect_to(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(listener->wait_for_client(5000));
    const std::unique_ptr<DebugConnection> connection = listener->accept_client();
    ASSERT_NE(connection, nullptr);

    // A second client while one is attached is refused.
    const int second = connect_to(port);
    // connect_to gives -1 only when the connect itself fails, so accepting the second client and
    // closing it afterwards would not pass.
    EXPECT_LT(second, 0);
    if (second >= 0) {
        ::close(second);
    }

    uint8_t buffer[16];
    const auto start = std::chrono::steady_clock::now();
    // 0 means nothing has arrived yet, while -1, checked at the end, means the client is gone.
    EXPECT_EQ(connection->read_some(buffer, sizeof buffer), 0) << "nothing has arrived";
    EXPECT_FALSE(connection->wait_readable(10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    ASSERT_EQ(::send(client, "$?#3f", 5, 0), 5);
    ASSERT_TRUE(connection->wait_readable(5000));
    std::string got;
    // TCP keeps no message boundaries, so the five bytes may come in pieces; a read of 0 just
    // tries again, and -1 ends the test.
    while (got.size() < 5) {
        const long count = connection->read_some(buffer, sizeof buffer);
        ASSERT_GE(count, 0);
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
    }
    EXPECT_EQ(got, "$?#3f");

    ASSERT_TRUE(connection->write_all("+$OK#9a", 7));
    // Eight zeroed bytes for seven received, which leaves a terminator for the string comparison.
    char reply[8] = {};
    ASSERT_EQ(::recv(client, reply, 7, MSG_WAITALL), 7);
    EXPECT_EQ(std::string(reply), "+$OK#9a");

    ::close(client);
    // The client's close also makes the socket readable, so the wait returns before the read
    // reports the end.
    ASSERT_TRUE(connection->wait_readable(5000));
    EXPECT_EQ(connection->read_some(buffer, sizeof buffer), -1) << "a closed client is seen as closed";
    // The one-byte write may still succeed, since the system can buffer it before learning that
    // the peer is gone; the 1 MiB write after it must then fail.
    EXPECT_FALSE(connection->write_all("x", 1) && connection->write_all(std::string(1 << 20, 'x').data(), 1 << 20))
        << "writing to a closed client fails instead of ending the process";
}

TEST(DebugConnection, APortInUseIsReported)
{
    std::string error;
    const std::unique_ptr<DebugListener> first = listen_on_loopback(0, &error);
    ASSERT_NE(first, nullptr) << error;
    // `first` is still alive here and holds the port the system picked, so the second listen asks
    // for one surely in use.
    const std::unique_ptr<DebugListener> second = listen_on_loopback(first->port(), &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace talvo
