#pragma once
// The conditions a benchmark ran under, printed with its figures: the processors it may use (as
// taskset gave them; its peers inherit them) and the machine's load average.

#include <sched.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace bench_support {

// "5-9": the processors of this process's affinity mask, ranges joined; "?" when unknown.
inline std::string processors_list() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return "?";
    std::string out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!out.empty()) out += ",";
        out += last == cpu ? std::to_string(cpu) : std::to_string(cpu) + "-" + std::to_string(last);
        cpu = last;
    }
    return out;
}

// "5-9 (5 processors)".
inline std::string processors_text() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return "unknown";
    return processors_list() + " (" + std::to_string(CPU_COUNT(&set)) + " processors)";
}

// The 1, 5 and 15 minute load averages.
inline std::string load_text() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// One line before the figures: "processors: 5-9 (5 processors)   load before: 1.00 0.50 0.20".
inline void print_run_conditions() {
    std::printf("processors: %s   load before: %s\n", processors_text().c_str(), load_text().c_str());
}

}  // namespace bench_support
