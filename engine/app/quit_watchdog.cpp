#include "app/quit_watchdog.h"

#include "core/shader_compiler.h"
#include "log/logger.h"

#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace Orvel3D
{

namespace
{

using namespace std::chrono_literals;

// How often the deadline's thread looks at the clock and for a signal, and the window's thread at the connection.
constexpr auto DeadlineStep = 50ms;
constexpr auto WindowStep = 100ms;
// How long the forced exit waits for a logger that the stuck main thread may hold; the process ends either way.
constexpr auto LoggerWait = 500ms;

constexpr int WatchedSignals[2] = {SIGINT, SIGTERM};

// A signal handler reaches nothing but these, so they are the process's and not a watchdog's. `start` writes them
// before the handler is installed and `restoreSignals` after it is taken away.
std::atomic<int> s_quitSignal{0};        // the first watched signal received while a watchdog had them
std::atomic<bool> s_signalsTaken{false}; // a watchdog's handler is in front of the signals
struct sigaction s_ours = {};
struct sigaction s_previous[2] = {}; // the handlers found at start, called after ours
bool s_isChained[2] = {};            // ours is in front of this signal's handler
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

int signalIndex(int signal)
{
    return signal == SIGINT ? 0 : 1;
}

// Async-signal-safe: notes the signal, lets the handler it stands in front of (SDL's, which queues the quit event
// for the main thread's next pump) do its part, and goes back in front, since SDL's puts itself back in place.
void onQuitSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    int none = 0;
    s_quitSignal.compare_exchange_strong(none, signal);
    const struct sigaction& previous = s_previous[signalIndex(signal)];
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
    if (s_signalsTaken.load())
        sigaction(signal, &s_ours, nullptr);
    errno = savedErrno;
}

bool isOurs(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &onQuitSignal;
}

// A handler of the program's own, not the default action or ignoring.
bool isFunction(const struct sigaction& action)
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
        return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// A thread that never takes SIGINT or SIGTERM: it starts with them blocked, so the handler runs on another thread.
template <typename Function> std::thread startWithoutQuitSignals(Function function)
{
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int signal : WatchedSignals)
        sigaddset(&quitSignals, signal);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
    std::thread thread(std::move(function));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

// What the window's thread looks for: the window manager's request to close the window (a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW), the one a user's close button sends.
struct CloseRequest
{
    Window window = 0;
    Atom protocols = None;
    Atom deleteWindow = None;
    bool isSeen = false;
};

// Called by Xlib for each queued event with the display locked, so it calls no Xlib function. Never picks the event:
// the close stays queued for SDL, which turns it into the quit event when the main thread pumps again.
Bool noteCloseRequest(Display*, XEvent* event, XPointer argument)
{
    auto* request = reinterpret_cast<CloseRequest*>(argument);
    const XClientMessageEvent& message = event->xclient;
    if (event->type == ClientMessage && message.window == request->window &&
        message.message_type == request->protocols && message.format == 32 &&
        static_cast<Atom>(message.data.l[0]) == request->deleteWindow)
        request->isSeen = true;
    return False;
}

} // namespace

void QuitWatchdog::start()
{
    std::lock_guard<std::mutex> held(mutex);
    if (deadlineThread.joinable())
        return;
    isStopping = false;
    requestedAt.reset();
    if (!s_signalsTaken.exchange(true))
    {
        ownsSignals = true;
        s_quitSignal = 0;
        s_ours = {};
        s_ours.sa_sigaction = &onQuitSignal;
        sigemptyset(&s_ours.sa_mask);
        s_ours.sa_flags = SA_SIGINFO; // as SDL installs its own: an interrupted call returns EINTR
        for (const int signal : WatchedSignals)
        {
            struct sigaction current = {};
            sigaction(signal, nullptr, &current);
            // Still in front from an earlier watchdog whose handler went back in at the last moment: what it
            // stands in front of is already recorded.
            if (isOurs(current))
                continue;
            const int index = signalIndex(signal);
            s_isChained[index] = isFunction(current);
            if (!s_isChained[index])
                continue; // the default action ends the process at once; an ignored signal requests nothing
            s_previous[index] = current;
            sigaction(signal, &s_ours, nullptr);
        }
    }
    deadlineThread = startWithoutQuitSignals([this] { runDeadline(); });
}

void QuitWatchdog::watchWindowClose(SDL_Window* window)
{
    if (!window)
        return;
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display =
        static_cast<Display*>(SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto id = static_cast<Window>(SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (!display || id == 0)
        return;
    // Asked before the lock, which the deadline's thread must always get soon; SDL interned both atoms when it
    // made the window. Xlib serves two threads on the window's one display: libX11 1.8 initialises its threads by
    // itself, and SDL's X11 driver calls XInitThreads first too.
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::lock_guard<std::mutex> held(mutex);
    if (!deadlineThread.joinable() || windowThread.joinable())
        return;
    isWindowWatchStopping = false;
    windowThread = startWithoutQuitSignals(
        [this, display, id, protocols, deleteWindow] { runWindowWatch(display, id, protocols, deleteWindow); });
}

void QuitWatchdog::beginShutdown()
{
    {
        std::lock_guard<std::mutex> held(mutex);
        if (!deadlineThread.joinable())
            return;
        requestLocked("shutdown began");
    }
    wake.notify_all();
    // The window's thread reads SDL's display, which SDL_Quit closes. Should a stuck display hold the join up, the
    // deadline already runs.
    stopWindowWatch();
    restoreSignals();
}

void QuitWatchdog::stop()
{
    stopWindowWatch();
    restoreSignals();
    {
        std::lock_guard<std::mutex> held(mutex);
        isStopping = true;
    }
    wake.notify_all();
    if (deadlineThread.joinable())
        deadlineThread.join();
    std::lock_guard<std::mutex> held(mutex);
    requestedAt.reset();
}

// A signal that came in meanwhile names the request, even when the host's shutdown is what the watchdog hears of
// first (SDL's quit event may win the race with the next look at the signal).
void QuitWatchdog::requestLocked(const char* reason)
{
    if (requestedAt)
        return;
    if (const int signal = s_quitSignal.load(); signal != 0)
        reason = signal == SIGINT ? "SIGINT" : "SIGTERM";
    requestedAt = Clock::now();
    requestReason = reason;
}

void QuitWatchdog::stopWindowWatch()
{
    {
        std::lock_guard<std::mutex> held(mutex);
        isWindowWatchStopping = true;
    }
    wake.notify_all();
    if (windowThread.joinable())
        windowThread.join();
}

void QuitWatchdog::restoreSignals()
{
    std::lock_guard<std::mutex> held(mutex);
    if (!ownsSignals)
        return;
    ownsSignals = false;
    // First, so that a handler running now does not put itself back in front.
    s_signalsTaken = false;
    for (const int signal : WatchedSignals)
    {
        struct sigaction current = {};
        sigaction(signal, nullptr, &current);
        if (s_isChained[signalIndex(signal)] && isOurs(current))
            sigaction(signal, &s_previous[signalIndex(signal)], nullptr);
    }
}

void QuitWatchdog::runDeadline()
{
    std::unique_lock<std::mutex> held(mutex);
    while (!isStopping)
    {
        if (s_quitSignal.load() != 0)
            requestLocked("");
        if (requestedAt && Clock::now() - *requestedAt >= QuitDeadline)
        {
            const char* reason = requestReason;
            held.unlock();
            forceExit(reason);
        }
        wake.wait_for(held, DeadlineStep);
    }
}

void QuitWatchdog::runWindowWatch(void* display, unsigned long window, unsigned long protocols,
                                  unsigned long deleteWindow)
{
    CloseRequest request{window, protocols, deleteWindow};
    std::unique_lock<std::mutex> held(mutex);
    while (!isWindowWatchStopping)
    {
        held.unlock();
        // Reads what the connection holds into Xlib's queue and looks through the queue, without waiting.
        XEvent event;
        XCheckIfEvent(static_cast<Display*>(display), &event, &noteCloseRequest, reinterpret_cast<XPointer>(&request));
        held.lock();
        if (request.isSeen)
        {
            requestLocked("the window was closed");
            return;
        }
        wake.wait_for(held, WindowStep);
    }
}

void QuitWatchdog::forceExit(const char* reason)
{
    char message[256];
    std::snprintf(message, sizeof(message),
                  "Quit did not finish within %lld ms of its request (%s): the process ends now with exit status %d",
                  static_cast<long long>(QuitDeadline.count()), reason, ForcedExitStatus);
    (void)Orvel::Logger::LogAndFlushFromAnotherThread(Orvel::Logger::Warn, message, __FILE__, __LINE__, LoggerWait);
    // A shader compiler the main thread waits for would outlive the process (it runs in a group of its own).
    EndRunningShaderCompiler();
    // No exit handlers and no destructors: the main thread may be inside any of what they would tear down.
    ::_exit(ForcedExitStatus);
}

} // namespace Orvel3D
