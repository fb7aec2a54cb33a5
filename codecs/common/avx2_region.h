// Marks a region of a source file as built for AVX2 (the rest of the file
// stays portable), for gcc and clang alike: gcc's target pragma is not
// clang's. Use in pairs, at namespace level:
//   VANTOR_AVX2_BEGIN
//   ... functions ...
//   VANTOR_AVX2_END
#pragma once

#if defined(__clang__)
#define VANTOR_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VANTOR_AVX2_END _Pragma("clang attribute pop")
#else
#define VANTOR_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VANTOR_AVX2_END _Pragma("GCC pop_options")
#endif
