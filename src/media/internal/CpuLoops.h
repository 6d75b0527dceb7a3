#pragma once
// Vectorised loops built twice, for AVX2 and for the baseline, and the set for this
// processor chosen by a plain test at first use: ifunc resolvers would run before a
// sanitizer's runtime is up and crash instrumented builds.
//
//   template <...> ORV_AVX2 void rowsAvx2(...) { rows<...>(...); }
//   const Layouts& layouts() { return loopsForThisCpu(kAvx2, kBaseline); }
//
// Where the compiler cannot build for AVX2 (not x86-64), ORV_AVX2 is empty and the
// baseline set is always taken.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORV_AVX2 __attribute__((target("avx2")))
#define ORV_AVX2_BUILT 1
#else
#define ORV_AVX2
#define ORV_AVX2_BUILT 0
#endif

namespace orv::media::internal {

template <class Set>
const Set& loopsForThisCpu(const Set& avx2, const Set& baseline) {
#if ORV_AVX2_BUILT
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2 ? avx2 : baseline;
#else
  (void)avx2;
  return baseline;
#endif
}

}  // namespace orv::media::internal
