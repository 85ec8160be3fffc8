// Bitmap resampling: separable two-pass rescaling of 4-plane, 8-bit bitmaps.
//
// Threads: bitwrap_init and bitwrap_quit run on the main thread at start-up and
// shutdown; bitwrap_interp may run on any thread. It only asks whether a
// filter's table exists (the tables prove a filter is known; weights are
// computed by calling the filter), so a table freed meanwhile is never read.
//
// Each axis gets one contribution list per destination column (or row): the
// source pixels within the filter's reach of the column's centre, mirrored at
// the edges, with unnormalised weights. Pass 1 filters every source row into a
// float image destination width × source height; pass 2 filters its columns
// into the destination, rounding (+0.5, truncated) and clamping to 0..255.
//
// Where the scale factor (destination size - 1) / (source size - 1) has no
// value, a size of 1 is handled as its natural limit:
//   - a source 1 pixel wide (or high): every destination column is centred on
//     that pixel, at scale 1;
//   - a destination 1 pixel wide from a wider source: the one column is centred
//     on the middle of the source, at scale 1 / (source width - 1), the scale a
//     destination of 2 would have, so it is a smooth average of the whole row.
// Mirroring folds any distance back into the row (a kernel may reach further
// than one width beyond an edge when the source is small): column -1 reads 1,
// column width reads width - 1, and the pattern repeats with period 2 × width - 1.
#include "bitwrap/bitwrap.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qor/qor_post.h"

namespace {

constexpr double kSamplesPerUnit = 16384.0;
// A filter of the caller's own must have a support in (0, kMaxSupport].
constexpr double kMaxSupport = 64.0;
// Most contribution entries one axis may need (a far larger count can only
// come from absurd sizes; refusing keeps the lists' memory bounded).
constexpr double kMaxContributions = double(1 << 28);
// Largest temporary image (destination width × source height × 16 bytes): a
// larger one can only come from a thin strip turned on its side.
constexpr size_t kMaxTempBytes = size_t(1) << 34;

struct BuiltinFilter {
    t_bitwrap_filter fn;
    double support;
};

constexpr int kBuiltinCount = 7;
const BuiltinFilter kBuiltins[kBuiltinCount] = {
    {bitwrap_box_filter, 0.5},      {bitwrap_triangle_filter, 1.0}, {bitwrap_filter_filter, 1.0},
    {bitwrap_bell_filter, 1.5},     {bitwrap_bspline_filter, 2.0},  {bitwrap_mitchell_filter, 2.0},
    {bitwrap_lanczos3_filter, 3.0},
};

std::atomic<double*> s_tables[kBuiltinCount];

int builtin_index(t_bitwrap_filter filter)
{
    for (int k = 0; k < kBuiltinCount; ++k)
        if (kBuiltins[k].fn == filter)
            return k;
    return -1;
}

long table_length(double support)
{
    return static_cast<long>(support * kSamplesPerUnit) + 1;
}

// The filter sampled at 16384 points per unit over [0, support]; null when
// memory runs out. Free with std::free.
double* kernelgen(t_bitwrap_filter filter, double support)
{
    const long n = table_length(support);
    auto* table = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(n)));
    if (!table)
        return nullptr;
    for (long i = 0; i < n; ++i)
        table[i] = filter(static_cast<double>(i) / kSamplesPerUnit);
    return table;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeDeleter>;

template <typename T>
Block<T> allocate(size_t count)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes))
        return Block<T>();
    return Block<T>(static_cast<T*>(std::malloc(bytes ? bytes : 1)));
}

// One axis's contribution lists: list i holds count[i] entries from start[i].
struct Contributions {
    Block<int32_t> start;
    Block<int32_t> count;
    Block<int32_t> pixel;   // source index, already mirrored
    Block<float> weight;
};

// The mirrored index of j in a row of n pixels (see the file comment).
int32_t mirror(int64_t j, int64_t n)
{
    if (j >= 0 && j < n)
        return static_cast<int32_t>(j);
    const int64_t period = 2 * n - 1;
    int64_t m = j % period;
    if (m < 0)
        m += period;
    if (m >= n)
        m = period - m;
    return static_cast<int32_t>(m);
}

// Builds the lists for a destination of m pixels from a source of n pixels.
bool contributions(Contributions& out, int32_t n, int32_t m, t_bitwrap_filter filter, double support)
{
    double scale = 1.0;
    double fixed_centre = -1.0;   // >= 0: every list is centred there
    if (n == 1) {
        fixed_centre = 0.0;
    } else if (m == 1) {
        scale = 1.0 / (n - 1);
        fixed_centre = (n - 1) / 2.0;
    } else {
        scale = static_cast<double>(m - 1) / static_cast<double>(n - 1);
    }
    const bool shrinking = scale < 1.0;
    const double r = shrinking ? support / scale : support;
    const double cap = std::floor(2.0 * r + 1.0) + 1.0;   // room for rounding at both ends
    if (!(cap * m <= kMaxContributions))
        return false;
    const auto room = static_cast<size_t>(cap);
    const size_t total = room * static_cast<size_t>(m);
    out.start = allocate<int32_t>(static_cast<size_t>(m));
    out.count = allocate<int32_t>(static_cast<size_t>(m));
    out.pixel = allocate<int32_t>(total);
    out.weight = allocate<float>(total);
    if (!out.start || !out.count || !out.pixel || !out.weight)
        return false;

    size_t used = 0;
    for (int32_t i = 0; i < m; ++i) {
        const double c = fixed_centre >= 0.0 ? fixed_centre : i / scale;
        const auto lo = static_cast<int64_t>(std::ceil(c - r));
        const auto hi = static_cast<int64_t>(std::floor(c + r));
        out.start[i] = static_cast<int32_t>(used);
        size_t k = 0;
        for (int64_t j = lo; j <= hi && k < room; ++j, ++k) {
            const double w = shrinking ? filter((c - static_cast<double>(j)) * scale) * scale
                                       : filter(c - static_cast<double>(j));
            out.pixel[used + k] = mirror(j, n);
            out.weight[used + k] = static_cast<float>(w);
        }
        out.count[i] = static_cast<int32_t>(k);
        used += k;
    }
    return true;
}

bool resamplable(const t_bitwrap* b)
{
    return b && b->data && b->planecount == 4 && b->bitdepth == 8 && b->width > 0 && b->height > 0 &&
           static_cast<int64_t>(b->rowbytes) >= static_cast<int64_t>(b->width) * 4;
}

unsigned char to_byte(float sum)
{
    const float v = sum + 0.5f;
    if (!(v > 0.0f))
        return 0;   // also a NaN from a filter of the caller's own
    if (v >= 255.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

}  // namespace

QOR_BEGIN_C

double bitwrap_box_filter(double x)
{
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

double bitwrap_triangle_filter(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double bitwrap_filter_filter(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

double bitwrap_bell_filter(double x)
{
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5) {
        const double t = x - 1.5;
        return 0.5 * t * t;
    }
    return 0.0;
}

double bitwrap_bspline_filter(double x)
{
    x = std::fabs(x);
    if (x < 1.0)
        return x * x * x / 2.0 - x * x + 2.0 / 3.0;
    if (x < 2.0) {
        const double t = 2.0 - x;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double bitwrap_mitchell_filter(double x)
{
    x = std::fabs(x);
    const double x2 = x * x;
    const double x3 = x2 * x;
    if (x < 1.0)
        return (7.0 * x3 - 12.0 * x2 + 16.0 / 3.0) / 6.0;
    if (x < 2.0)
        return (-(7.0 / 3.0) * x3 + 12.0 * x2 - 20.0 * x + 32.0 / 3.0) / 6.0;
    return 0.0;
}

double bitwrap_lanczos3_filter(double x)
{
    x = std::fabs(x);
    if (x >= 3.0)
        return 0.0;
    if (x == 0.0)
        return 1.0;
    const double a = M_PI * x;
    const double b = a / 3.0;
    return (std::sin(a) / a) * (std::sin(b) / b);
}

t_bitwrap_filter bitwrap_filter_default(t_bitwrap*, t_bitwrap*)
{
    return bitwrap_mitchell_filter;
}

long bitwrap_wrap_gworld(void*, t_bitwrap*)
{
    bug("bitwrap_wrap_gworld: not yet supported on x64");
    return -1;
}

double bitwrap_filter_support(t_bitwrap_filter filter, double support)
{
    const int k = builtin_index(filter);
    return k >= 0 ? kBuiltins[k].support : support;
}

const double* bitwrap_kernel(t_bitwrap_filter filter, long* count)
{
    const int k = builtin_index(filter);
    const double* table = k >= 0 ? s_tables[k].load(std::memory_order_acquire) : nullptr;
    if (count)
        *count = table ? table_length(kBuiltins[k].support) : 0;
    return table;
}

void bitwrap_init(void)
{
    for (int k = 0; k < kBuiltinCount; ++k)
        if (!s_tables[k].load(std::memory_order_acquire))
            s_tables[k].store(kernelgen(kBuiltins[k].fn, kBuiltins[k].support), std::memory_order_release);
}

void bitwrap_quit(void)
{
    for (auto& table : s_tables)
        std::free(table.exchange(nullptr, std::memory_order_acq_rel));
}

long bitwrap_interp(t_bitwrap* src, t_bitwrap* dst, t_bitwrap_filter filter, double support)
{
    if (!resamplable(src) || !resamplable(dst) || !filter)
        return -1;
    const int builtin = builtin_index(filter);
    if (builtin >= 0) {
        if (!s_tables[builtin].load(std::memory_order_acquire))
            return -1;
        support = kBuiltins[builtin].support;
    } else {
        // A filter of the caller's own is tabulated on each call: a support it
        // cannot be tabulated for (or memory for the table) refuses the call.
        if (!(support > 0.0 && support <= kMaxSupport))
            return -1;
        Block<double> table(kernelgen(filter, support));
        if (!table)
            return -1;
    }

    const int32_t sw = src->width, sh = src->height;
    const int32_t dw = dst->width, dh = dst->height;
    Contributions across, down;
    if (!contributions(across, sw, dw, filter, support) || !contributions(down, sh, dh, filter, support))
        return -1;

    size_t temp_floats = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(dw) * 4, static_cast<size_t>(sh), &temp_floats) ||
        temp_floats > kMaxTempBytes / sizeof(float))
        return -1;
    Block<float> temp = allocate<float>(temp_floats);
    Block<float> line = allocate<float>(static_cast<size_t>(sw) * 4);
    Block<float> sums = allocate<float>(static_cast<size_t>(dw) * 4);
    if (!temp || !line || !sums)
        return -1;

    // Pass 1: every source row, filtered across into dw pixels of 4 floats.
    const auto* src_data = static_cast<const unsigned char*>(src->data);
    const size_t temp_row = static_cast<size_t>(dw) * 4;
    for (int32_t y = 0; y < sh; ++y) {
        const unsigned char* s = src_data + static_cast<ptrdiff_t>(y) * src->rowbytes;
        for (size_t x = 0; x < static_cast<size_t>(sw) * 4; ++x)
            line[x] = s[x];
        float* t = temp.get() + static_cast<size_t>(y) * temp_row;
        for (int32_t i = 0; i < dw; ++i) {
            float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
            const int32_t* px = across.pixel.get() + across.start[i];
            const float* wt = across.weight.get() + across.start[i];
            for (int32_t e = 0; e < across.count[i]; ++e) {
                const float w = wt[e];
                const float* p = line.get() + static_cast<size_t>(px[e]) * 4;
                a0 += w * p[0];
                a1 += w * p[1];
                a2 += w * p[2];
                a3 += w * p[3];
            }
            t[4 * i] = a0;
            t[4 * i + 1] = a1;
            t[4 * i + 2] = a2;
            t[4 * i + 3] = a3;
        }
    }

    // Pass 2: every destination row, the weighted sum of its list's temporary
    // rows. Each pixel sums its terms in list order, as a per-pixel loop would.
    auto* dst_data = static_cast<unsigned char*>(dst->data);
    for (int32_t y = 0; y < dh; ++y) {
        float* acc = sums.get();
        std::memset(acc, 0, sizeof(float) * temp_row);
        const int32_t* px = down.pixel.get() + down.start[y];
        const float* wt = down.weight.get() + down.start[y];
        for (int32_t e = 0; e < down.count[y]; ++e) {
            const float w = wt[e];
            const float* t = temp.get() + static_cast<size_t>(px[e]) * temp_row;
            for (size_t x = 0; x < temp_row; ++x)
                acc[x] += w * t[x];
        }
        unsigned char* d = dst_data + static_cast<ptrdiff_t>(y) * dst->rowbytes;
        for (size_t x = 0; x < temp_row; ++x)
            d[x] = to_byte(acc[x]);
    }
    return 0;
}

QOR_END_C
