#pragma once

namespace ocat {

// What the processor offers beyond the baseline the program is built for,
// asked once, on first use. (__builtin_cpu_supports would link the
// compiler's processor probe, a constructor that runs CPUID, a trap to the
// hypervisor on virtual machines, at the start of every ocat command.)
bool processorHasAvx2();
bool processorHasPopcnt();

} // namespace ocat
