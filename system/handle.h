// SPDX-License-Identifier: GPL-3.0-or-later
// A handle of Windows, closed when it goes.
#pragma once

#include <utility>
#include <windows.h>

namespace quilmet {

// A handle closed when it goes unless closed (and checked) before.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Closes the handle; returns the error of the close, 0 when it succeeded.
    DWORD close()
    {
        if (!isValid())
            return 0;
        const bool closed = CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0;
        return closed ? 0 : GetLastError();
    }

private:
    HANDLE m_handle;
};

} // namespace quilmet
