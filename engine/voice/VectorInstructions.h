#pragma once

/** Which instructions a voice kernel may use: the best the processor offers (AVX2 and FMA where
    present), or the baseline set that every 64-bit x86 processor has. Both give the same results;
    tests run both on any machine. */
enum class VectorInstructions
{
    best,
    baseline
};
