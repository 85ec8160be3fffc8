// The Hartley transform of tirp~ and the conversion between Hartley and
// complex spectra.
#pragma once

// Prepares the read-only tables of the transform (sizes up to 16384). Call
// once before the first transform (the class set-up does); thread-safe.
void fht_init(void);
// Overwrites n floats (n a power of two from 4 to 16384) with their unscaled
// Hartley transform H[k] = sum x[j] (cos(2 pi jk/n) + sin(2 pi jk/n)), in
// natural order. `work` holds at least n floats of scratch space. Shares no
// writable state: transforms may run on several threads at once.
void fht_transform(float* data, float* work, long n);
// The same with scratch space of its own (not for the audio thread).
void f_fht(float* data, long n);
// Direction 1: n Hartley coefficients h to n/2 complex pairs c (c[0] packs
// 2 h[0] and 2 h[n/2]; c[k] = (h[k] + h[n-k], h[n-k] - h[k])). Any other
// direction: back from c to h, scaled so that a following transform gives the
// signal again.
void f_rfft(float* h, float* c, long n, int direction);
