#pragma once
// LAME's SSE code runs several times slower while the upper halves of the AVX registers hold
// data, and some libraries leave them so (a Qt program's set-up made it ten times slower). A
// thread inherits that state from the one that starts it, so every thread that encodes clears it
// where control comes back to the encoder from code that is not its own; one instruction.
[[gnu::noinline]] inline void ClearUpperVectorState() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) __asm__ __volatile__("vzeroupper" ::: "memory");
#endif
}
