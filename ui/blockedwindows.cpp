// SPDX-License-Identifier: GPL-3.0-or-later
// What a window does while a box blocks it: it brings the box forward.
#include "ui/blockedwindows.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#endif

namespace quilmet {

namespace {

// Returns whether window stands on top, or is top itself, through its transient parents.
bool standsOn(const QWindow* window, const QWindow* top)
{
    for (const QWindow* at = window; at; at = at->transientParent()) {
        if (at == top)
            return true;
    }
    return false;
}

// Brings the blocking box forward, with the bell, for each thing the user does: a click that also
// activates the window (a window manager's click to focus) rings once.
class BlockedWindowAlert : public QObject, public QAbstractNativeEventFilter
{
public:
    BlockedWindowAlert(QApplication& application, std::function<void()> ring)
        : QObject(&application), m_ring(std::move(ring))
    {
        if (!m_ring)
            m_ring = [] { QApplication::beep(); };
        connect(&application, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window && isBlockedWindow(window))
                alert(window, Cause::activation);
        });
        application.installNativeEventFilter(this);
#if QT_CONFIG(xcb)
        // Qt takes the mouse from the X server's input extension, whose events carry its number.
        auto* const x11 = application.nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t* const connection = x11 ? x11->connection() : nullptr) {
            // Named here rather than by the extension's library, which the program need not load for
            // one number. The reply stays the connection's own: it is not freed.
            static xcb_extension_t inputExtension{"XInputExtension", 0};
            const xcb_query_extension_reply_t* const reply =
                xcb_get_extension_data(connection, &inputExtension);
            if (reply && reply->present)
                m_inputOpcode = reply->major_opcode;
        }
#endif
    }
    ~BlockedWindowAlert() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // Sees what Qt itself drops or turns away on a blocked window before it becomes an event: a
    // press of a mouse button, and the input focus (which Qt hands on to the box, leaving it where
    // it stands).
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
#if QT_CONFIG(xcb)
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t target = XCB_NONE;
        Cause cause = Cause::press;
        quint32 time = 0;
        switch (event->response_type & 0x7f) {
        case XCB_BUTTON_PRESS:
            target = static_cast<const xcb_button_press_event_t*>(message)->event;
            time = static_cast<const xcb_button_press_event_t*>(message)->time;
            break;
        case XCB_FOCUS_IN: {
            const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
            // As Qt does, a focus that a grab moves, or the pointer's, is no activation.
            if (focus->mode != XCB_NOTIFY_MODE_GRAB && focus->mode != XCB_NOTIFY_MODE_UNGRAB &&
                focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                target = focus->event;
            cause = Cause::activation;
            break;
        }
        case XCB_GE_GENERIC: {
            const auto* device = static_cast<const xcb_input_button_press_event_t*>(message);
            if (m_inputOpcode && device->extension == m_inputOpcode &&
                device->event_type == XCB_INPUT_BUTTON_PRESS) {
                target = device->event;
                time = device->time;
            }
            break;
        }
        default:
            break;
        }
        if (target == XCB_NONE)
            return false;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->handle() && xcb_window_t(window->winId()) == target && isBlockedWindow(window)) {
                alert(window, cause, time);
                break;
            }
        }
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        return false;
    }

private:
    enum class Cause { press, activation };

    // The press's time on the X server tells apart the copies of one press that come from the
    // pointer and from the device behind it.
    void alert(QWindow* blocked, Cause cause, quint32 pressTime = 0)
    {
        if (cause == Cause::press && pressTime != 0) {
            if (pressTime == m_pressTime)
                return;
            m_pressTime = pressTime;
        }
        QWindow* const box = QGuiApplication::modalWindow();
        if (!box)
            return;
        // Raised after the window manager has done with the click or the activation, which would
        // otherwise put the blocked window back on top.
        QMetaObject::invokeMethod(
            this,
            [box = QPointer<QWindow>(box)] {
                if (!box || box != QGuiApplication::modalWindow())
                    return;
                box->raise();
                box->requestActivate();
            },
            Qt::QueuedConnection);
        // Each click and each activation rings, but a click that activates the window (a window
        // manager's click to focus, its focus told before or after the press, maybe twice) rings once.
        if (m_lastWindow == blocked && m_last.elapsed() < clickAndActivation &&
            (cause == Cause::activation || m_lastCause == Cause::activation))
            return;
        m_lastWindow = blocked;
        m_lastCause = cause;
        m_last.start();
        m_ring();
    }

    // The press and the activation of one click arrive within this many milliseconds.
    static constexpr qint64 clickAndActivation = 500;
    std::function<void()> m_ring;
    quint8 m_inputOpcode = 0;
    QPointer<QWindow> m_lastWindow; // the window of the last bell
    Cause m_lastCause = Cause::press;
    QElapsedTimer m_last;
    quint32 m_pressTime = 0;
};

} // namespace

bool isBlockedWindow(const QWindow* window)
{
    const QWindow* const modal = QGuiApplication::modalWindow();
    if (!window || !modal || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return false;
    if (modal->modality() == Qt::WindowModal)
        return window != modal && standsOn(modal, window);
    return !standsOn(window, modal);
}

void installBlockedWindowAlert(QApplication& application, std::function<void()> ring)
{
    new BlockedWindowAlert(application, std::move(ring));
}

} // namespace quilmet
