#pragma once

namespace ocat {

// The processors this process may run on (as taskset, cgroups or a
// container allow), at least 1: what the worker pools size themselves by.
unsigned usableProcessors();

} // namespace ocat
