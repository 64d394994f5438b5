// The loops over a distribution's counts that the exact programme and the
// group null's convolution run: one unrolled loop, and each kernel the one
// expression it computes at a count. Plain C++, no R.
//
// The figures must come out the same to the bit on every instruction set a
// caller compiles these for (exact_wavefront.cpp inlines them into a
// plain and an AVX2 copy of its block loop): each expression is evaluated
// in the order it is written, with no fused multiply-add asked for and no
// flag that lets the compiler reassociate.
#ifndef QUORVEL_ENGINE_COUNT_KERNELS_H
#define QUORVEL_ENGINE_COUNT_KERNELS_H

#include <type_traits>

namespace quorvel {
namespace exact {
namespace kernels {

// Inlined into every caller, lambdas included: a copy compiled for wide
// vectors must not call out to a plain one.
#if defined(__GNUC__)
#define QUORVEL_INLINE inline __attribute__((always_inline))
#define QUORVEL_INLINE_LAMBDA __attribute__((always_inline))
#else
#define QUORVEL_INLINE inline
#define QUORVEL_INLINE_LAMBDA
#endif

// to[c] = value(c) for c < n. Four counts a step, the four values made
// before any is stored, so that a compiler at R's usual -O2 pairs them into
// vector instructions (its loop vectoriser there leaves loops of unknown
// length alone); the rest one at a time. value(c) may read to[c] and
// nothing else that the loop writes.
template <class Value>
QUORVEL_INLINE void each_count(double* to, int n, Value value) {
  int c = 0;
  for (; c + 3 < n; c += 4) {
    const double x0 = value(c), x1 = value(c + 1), x2 = value(c + 2), x3 = value(c + 3);
    to[c] = x0;
    to[c + 1] = x1;
    to[c + 2] = x2;
    to[c + 3] = x3;
  }
  for (; c < n; ++c) to[c] = value(c);
}

// a[c], or a[c] + b[c]: the one or two vectors a pass reads.
template <int Vectors>
QUORVEL_INLINE double sum_of(const double* a, const double* b, int c) {
  static_assert(Vectors == 1 || Vectors == 2, "a pass reads one or two vectors");
  if constexpr (Vectors == 1) {
    (void)b;
    return a[c];
  } else {
    return a[c] + b[c];
  }
}

// x, x + a[c] or x + (a[c] + b[c]): a figure of the far sum with none, one
// or two of the open vectors.
template <int Opened>
QUORVEL_INLINE double with_open(double x, const double* a, const double* b, int c) {
  if constexpr (Opened == 0) {
    (void)a;
    (void)b;
    (void)c;
    return x;
  } else {
    return x + sum_of<Opened>(a, b, c);
  }
}

// Calls body(std::integral_constant<int, k>()) for k = opened, 0 to 2, so
// that the pass for that many open vectors is compiled on its own.
template <class Body>
QUORVEL_INLINE void with_opened(int opened, Body body) {
  if (opened == 0) {
    body(std::integral_constant<int, 0>());
  } else if (opened == 1) {
    body(std::integral_constant<int, 1>());
  } else {
    body(std::integral_constant<int, 2>());
  }
}

// to += a (+ b).
template <int Vectors>
QUORVEL_INLINE void add(double* to, const double* a, const double* b, int n) {
  each_count(to, n, [=](int c) QUORVEL_INLINE_LAMBDA { return to[c] + sum_of<Vectors>(a, b, c); });
}

// to += s * (a (+ b)).
template <int Vectors>
QUORVEL_INLINE void join(double* to, const double* a, const double* b, int n, double s) {
  each_count(to, n,
             [=](int c) QUORVEL_INLINE_LAMBDA { return to[c] + s * sum_of<Vectors>(a, b, c); });
}

// to = factor * (f (+ the open vectors a, b)).
template <int Opened>
QUORVEL_INLINE void scaled(double* to, const double* f, const double* a, const double* b, int n,
                           double factor) {
  each_count(to, n, [=](int c) QUORVEL_INLINE_LAMBDA {
    return factor * with_open<Opened>(f[c], a, b, c);
  });
}

// to *= factor.
QUORVEL_INLINE void scale(double* to, int n, double factor) {
  each_count(to, n, [=](int c) QUORVEL_INLINE_LAMBDA { return factor * to[c]; });
}

// f += join * e, and in the same pass to = factor * (f (+ a, b)) with f as
// it has just become. Two counts a step: two arrays are written.
template <int Opened>
QUORVEL_INLINE void gather_scaled(double* __restrict to, double* __restrict f,
                                  const double* __restrict e, const double* __restrict a,
                                  const double* __restrict b, int n, double factor,
                                  double join) {
  int c = 0;
  for (; c + 1 < n; c += 2) {
    const double y0 = f[c] + join * e[c], y1 = f[c + 1] + join * e[c + 1];
    f[c] = y0;
    f[c + 1] = y1;
    to[c] = factor * with_open<Opened>(y0, a, b, c);
    to[c + 1] = factor * with_open<Opened>(y1, a, b, c + 1);
  }
  for (; c < n; ++c) {
    const double y = f[c] + join * e[c];
    f[c] = y;
    to[c] = factor * with_open<Opened>(y, a, b, c);
  }
}

// to += open[from] + ... + open[opened - 1], two vectors a pass.
QUORVEL_INLINE void add_opened(double* to, const double* const* open, int from, int opened,
                               int n) {
  int s = from;
  for (; s + 1 < opened; s += 2) add<2>(to, open[s], open[s + 1], n);
  if (s < opened) add<1>(to, open[s], nullptr, n);
}

}  // namespace kernels
}  // namespace exact
}  // namespace quorvel

#endif
