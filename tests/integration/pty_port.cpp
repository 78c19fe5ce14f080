/*
 * Serves as a pseudo-terminal pair opened non-blocking that stands in for a serial port: Map and
 * MapTo set SERIAL_COM<n> to a path, and the destructor unsets every variable they set. Read
 * collects the far end's bytes from the master.
 */
#include "pty_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

PtyPort::PtyPort() : pair_(O_NONBLOCK)
{
    if (!pair_.ok())
        ADD_FAILURE() << "no pseudo-terminal pair: " << pair_.error();
}

PtyPort::~PtyPort()
{
    for (int port : mapped_)
        unsetenv(PortVariable(port).c_str());
}

void PtyPort::Map(int port)
{
    MapTo(port, pair_.slavePath());
}

void PtyPort::MapTo(int port, const std::string &path)
{
    // The last argument of 1 overwrites the variable, so mapping a port again points it at the new
    // path.
    setenv(PortVariable(port).c_str(), path.c_str(), 1);
    mapped_.push_back(port);
}

std::string PtyPort::Read(size_t count, int quietMs)
{
    std::string got;
    char buffer[65536];
    while (got.size() < count) {
        pollfd request = {master(), POLLIN, 0};
        // Each wait lasts up to quietMs, so the quiet time restarts after every chunk. One read
        // can take up to 64 KiB, which may return more than count.
        if (poll(&request, 1, quietMs) <= 0)
            break;
        ssize_t n = read(master(), buffer, sizeof buffer);
        // The master is non-blocking, so EAGAIN or an interrupted read just waits again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

std::string PortVariable(int port)
{
    return "SERIAL_COM" + std::to_string(port);
}
