#pragma once
// Figures side by side: each benchmark is repeated, a reporter keeps the time and the
// counters of every repetition, and the benchmark's main prints each figure as
// min / median / max and the ratios that matter between them. Run with
// --benchmark_enable_random_interleaving=true to spread the machine's noise over all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace nimbrel::bench {

struct Spread {
    double min = 0, median = 0, max = 0;
    bool empty = true;
};

inline Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.empty = false;
    return s;
}

class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    // Seconds per iteration of every repetition, and every repetition's counters, by the
    // benchmark's name with its arguments ("WindowReady/100000").
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            seconds[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            for (const auto& [counter, value] : run.counters)
                counters[name][counter].push_back(value.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    Spread time(const std::string& name) const
    {
        const auto it = seconds.find(name);
        return it == seconds.end() ? Spread{} : spreadOf(it->second);
    }
    Spread counter(const std::string& name, const std::string& counter) const
    {
        const auto it = counters.find(name);
        if (it == counters.end())
            return {};
        const auto c = it->second.find(counter);
        return c == it->second.end() ? Spread{} : spreadOf(c->second);
    }
};

// "name: 12.3 ms (min 11.9, max 13.0)"
inline void printTime(const SideBySideReporter& r, const std::string& name, double scale = 1e3,
                      const char* unit = "ms")
{
    const Spread s = r.time(name);
    if (s.empty)
        return;
    std::printf("  %-34s %10.3f %s  (min %.3f, max %.3f)\n", name.c_str(), s.median * scale, unit,
                s.min * scale, s.max * scale);
}

inline void printCounter(const SideBySideReporter& r, const std::string& name,
                         const std::string& counter, const char* unit)
{
    const Spread s = r.counter(name, counter);
    if (s.empty)
        return;
    std::printf("  %-34s %10.3f %s  (min %.3f, max %.3f)\n", (name + " " + counter).c_str(),
                s.median, unit, s.min, s.max);
}

// "what    min 1.00  median 2.00  max 3.00 ms (target ...)"
inline void printSpread(const char* what, const Spread& s, const char* unit, const char* note = "")
{
    std::printf("  %-28s min %8.2f  median %8.2f  max %8.2f %s%s\n", what, s.min, s.median,
                s.max, unit, note);
}

// The ratio of two figures' medians, with the ratio of their minima and of their maxima.
inline void printRatio(const char* label, Spread a, Spread b, double target)
{
    if (a.empty || b.empty || b.median <= 0 || b.min <= 0 || b.max <= 0)
        return;
    const double ratio = a.median / b.median;
    std::printf("  %-44s %6.2f  (min/min %.2f, max/max %.2f; target <= %.2f) %s\n", label, ratio,
                a.min / b.min, a.max / b.max, target, ratio <= target ? "met" : "NOT MET");
}

}  // namespace nimbrel::bench
