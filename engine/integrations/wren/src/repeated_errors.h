// Keeps a script error that repeats every frame from flooding the log: the first failure of a run is logged
// whole (error and trace), later failures that read the same are only counted, and the count is logged at most
// once per summary interval and when the run ends. It decides and logs; it keeps no Wren state and knows nothing
// of frames beyond the times it is given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Orvel3D
{

class RepeatedErrors
{
public:
    // The default seconds between two summaries of one repeating error.
    static constexpr double DefaultSummaryInterval = 5.0;

    explicit RepeatedErrors(double summaryInterval = DefaultSummaryInterval) : interval(summaryInterval) {}

    // A failed call at `now` (seconds on any clock that does not go back) whose errors read `lines`, one log line
    // each. A failure that reads differently from the run's first starts a new run: the old run's uncounted
    // repeats are summed up and `lines` are logged at ERROR. A failure that reads the same is counted, and the
    // count is logged when the last summary (or the run's start) is at least the interval ago. Returns true when
    // `lines` were logged.
    bool reportFailure(const std::vector<std::string>& lines, double now);
    // A call that succeeded at `now`: a run's repeats not yet logged are summed up and the run ends, so that the
    // same error afterwards is logged whole again.
    void reportSuccess(double now);
    // Whether a failure run is going on (the last call reported failed).
    [[nodiscard]] bool isRepeating() const { return !runLines.empty(); }
    // How often the run's error has been seen, its first time included; 0 without a run.
    [[nodiscard]] size_t runCount() const { return runTotal; }

private:
    void summarise(double now);

    double interval;
    std::vector<std::string> runLines;
    size_t runTotal = 0;
    size_t unreported = 0;
    double lastSummaryAt = 0.0;
};

} // namespace Orvel3D
