// SPDX-License-Identifier: GPL-3.0-or-later
// A watchdog that frees a test whose code under test waits for something that never comes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quilmet::testing {

// Runs an action on a thread of its own unless stopped within a few seconds: it frees a test whose
// code under test waits for something that never comes, so that the test fails instead of hanging.
class Watchdog
{
public:
    explicit Watchdog(std::function<void()> onTimeout)
        : m_thread([this, onTimeout = std::move(onTimeout)] {
              std::unique_lock lock(m_mutex);
              if (!m_stopped.wait_for(lock, std::chrono::seconds(5), [this] { return m_stop; })) {
                  m_fired = true;
                  onTimeout();
              }
          })
    {
    }
    ~Watchdog() { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Returns whether the watchdog has acted.
    bool fired() const { return m_fired; }

    // Stops the watchdog; returns whether it had to act.
    bool stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

} // namespace quilmet::testing
