// SPDX-License-Identifier: GPL-3.0-or-later
// An open file descriptor of POSIX, closed when it goes.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace quilmet {

// An open file descriptor, closed when it goes unless closed (and checked) before.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Closes the descriptor; returns the errno of the close, 0 when it succeeded. The descriptor
    // is gone either way (on Linux even after EINTR).
    int close()
    {
        if (m_fd < 0)
            return 0;
        return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace quilmet
