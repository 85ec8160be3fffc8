// The six analysis windows of tirp~ (periodic, length n).
#pragma once

// Window types, in the order of their names.
enum { TIRP_HANNING, TIRP_HAMMING, TIRP_BLACKMAN, TIRP_COSINE, TIRP_TRIANGLE, TIRP_RECTANGLE, TIRP_NWINDOWS };

// Fills n values with window `type` (0 to 5); another type leaves the buffer as it was.
void window_init(float* w, int type, long n);
void hanning_init(float* w, long n);
void hamming_init(float* w, long n);
void blackman_init(float* w, long n);
void cosinus_init(float* w, long n);
void triangle_init(float* w, long n);
void rectangle_init(float* w, long n);
