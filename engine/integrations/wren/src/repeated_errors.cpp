/*
 * A failure whose lines equal the current run's lines is only counted. Any other failure closes
 * the old run with a summary and starts a new run.
 */
#include "wren/repeated_errors.h"

#include "log/logger.h"

namespace Orvel3D
{

bool RepeatedErrors::reportFailure(const std::vector<std::string>& lines, double now)
{
    // Empty runLines means there is no run, so the first failure is always logged in full.
    if (!runLines.empty() && lines == runLines)
    {
        ++runTotal;
        ++unreported;
        if (now - lastSummaryAt >= interval)
            summarise(now);
        return false;
    }
    // Summarised before runLines is overwritten, so the summary names the old error.
    summarise(now);
    for (const std::string& line : lines)
        ORVEL_SCRIPT_LOG(Orvel::Logger::Error, "{}", line);
    runLines = lines;
    runTotal = 1;
    unreported = 0;
    lastSummaryAt = now;
    return true;
}

void RepeatedErrors::reportSuccess(double now)
{
    summarise(now);
    runLines.clear();
    runTotal = 0;
}

void RepeatedErrors::summarise(double now)
{
    // With nothing uncounted there is no summary line.
    if (unreported == 0 || runLines.empty())
        return;
    ORVEL_SCRIPT_LOG(Orvel::Logger::Error, "[Wren] repeated {} more times in {:.1f} s ({} times in all so far): {}",
                     unreported, now - lastSummaryAt, runTotal, runLines.front());
    unreported = 0;
    lastSummaryAt = now;
}

} // namespace Orvel3D
