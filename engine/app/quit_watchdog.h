// Bounds how long a quit may take, whatever call the main thread is in. A quit is requested by SIGINT or SIGTERM
// (seen by a signal handler of the watchdog's own, put in front of SDL's, whose quit event still follows), by the
// window's close (looked for on the window's X11 connection by a thread of its own, since SDL sees it only when
// the main thread pumps events) or by the host as it starts to shut down. The normal shutdown then has
// QuitDeadline to end the process; past it the watchdog logs a warning, flushes the log and ends the process at
// once with ForcedExitStatus. It interrupts no call and tears down nothing itself.
#pragma once

#include <SDL3/SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace Orvel3D
{

class QuitWatchdog
{
public:
    // How long a requested quit may take before the process is ended.
    static constexpr std::chrono::milliseconds QuitDeadline{2000};
    // The exit status of a process the watchdog ended, as timeout(1) reports a command that ran out of time; a
    // quit that finishes exits with 0, a failed start-up with 1.
    static constexpr int ForcedExitStatus = 124;

    QuitWatchdog() = default;
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;
    QuitWatchdog(QuitWatchdog&&) = delete;
    QuitWatchdog& operator=(QuitWatchdog&&) = delete;
    ~QuitWatchdog() { stop(); }

    // Starts the deadline's thread and puts the watchdog's handler in front of the SIGINT and SIGTERM handlers
    // installed now (SDL's, after SDL_Init); a signal left to its default action or ignored stays so, as does one
    // another watchdog of the process already watches. Nothing when already started.
    void start();

    // Looks for the close of `window` on its X11 connection from a thread of its own, without taking the event
    // from SDL. Nothing when the watchdog is not started, already watches a window, or `window` is no X11 window.
    void watchWindowClose(SDL_Window* window);

    // The host starts to shut down: the deadline runs from now unless an earlier request started it, and the
    // signals (back to the handlers found at `start`) and the window are no longer watched, before SDL and the
    // window go away. Nothing when not started.
    void beginShutdown();

    // Ends both threads and the deadline, and gives the signals back; safe when never started and when called
    // twice. The owner calls it (its destructor does) before the logger goes away at process exit.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    // Starts the deadline with `reason` (for the warning) unless it runs already. The caller holds `mutex`.
    void requestLocked(const char* reason);
    // Ends the window's thread and waits for it; nothing when none runs.
    void stopWindowWatch();
    // Puts back the handlers found at `start` where the watchdog's still stands in front of them.
    void restoreSignals();
    // The deadline's thread: notes a signal, and ends the process once a request is QuitDeadline old.
    void runDeadline();
    // The window's thread: looks through the X11 `display`'s events for the close of `window` (the atoms are
    // WM_PROTOCOLS and WM_DELETE_WINDOW) until it sees it, which requests the quit, or is stopped.
    void runWindowWatch(void* display, unsigned long window, unsigned long protocols, unsigned long deleteWindow);
    // Logs the warning naming `reason`, flushes the log (waiting a bounded time for it) and ends the process with
    // ForcedExitStatus, running no exit handler.
    [[noreturn]] void forceExit(const char* reason);

    std::mutex mutex;
    std::condition_variable wake;
    bool isStopping = false;            // the deadline's thread ends
    bool isWindowWatchStopping = false; // the window's thread ends
    bool ownsSignals = false;           // this watchdog's handler is in front of the signals
    std::optional<Clock::time_point> requestedAt;
    const char* requestReason = ""; // a string literal
    std::thread deadlineThread;
    std::thread windowThread; // runs only while a window is watched
};

} // namespace Orvel3D
