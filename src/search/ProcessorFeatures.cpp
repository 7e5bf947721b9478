/*
 * Asks CPUID directly on x86-64 under GCC or Clang and caches each answer in a function-local
 * static, so the probe runs once, thread-safely, on first call; other builds always answer false.
 */
#include "ProcessorFeatures.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define OCAT_ASK_CPUID 1
#endif

namespace ocat {

bool processorHasAvx2()
{
#if defined(OCAT_ASK_CPUID)
    static const bool avx2 = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // XGETBV may only run once OSXSAVE is set, so that is checked first.
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
            return false;
        // The system must save the vector registers: XCR0's SSE and AVX state.
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6) != 6)
            return false;
        // The AVX2 flag lives in leaf 7, subleaf 0, register EBX.
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
    }();
    return avx2;
#else
    return false;
#endif
}

bool processorHasPopcnt()
{
#if defined(OCAT_ASK_CPUID)
    static const bool popcnt = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_POPCNT);
    }();
    return popcnt;
#else
    return false;
#endif
}

} // namespace ocat
