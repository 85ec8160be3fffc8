// GLU subset over the sketch context's GL entry points: camera, projections,
// and mapping points between object and window coordinates.
#include "jpatcherlib/opengl/sketch_glu.h"

#include <cmath>

namespace {

// Column-major 4 x 4 matrices, as GL stores them.
void multiply(const double a[16], const double b[16], double out[16])
{
    // Computes a times b, so the result applies b to a point first and then a; sketch_gluUnProject
    // passes proj before model for that reason. out must not be a or b, since it is written while
    // both are still being read.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

void transform(const double m[16], const double in[4], double out[4])
{
    for (int r = 0; r < 4; r++)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

// Gauss-Jordan elimination with the identity placed beside m: once the left half has become the
// identity, the right half is the inverse. inv is written only on success.
bool invert(const double m[16], double inv[16])
{
    double a[4][8];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; col++) {
        // The largest remaining entry of the column becomes the pivot, which keeps rounding errors
        // small and avoids dividing by a zero on the diagonal.
        int pivot = col;
        for (int r = col + 1; r < 4; r++)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-300)
            return false;
        if (pivot != col)
            for (int c = 0; c < 8; c++)
                std::swap(a[pivot][c], a[col][c]);
        // Copied first, because the loop overwrites a[col][col] on its way along the row; f below
        // is held for the same reason.
        const double d = a[col][col];
        for (int c = 0; c < 8; c++)
            a[col][c] /= d;
        for (int r = 0; r < 4; r++)
            if (r != col) {
                const double f = a[r][col];
                for (int c = 0; c < 8; c++)
                    a[r][c] -= f * a[col][c];
            }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            inv[c * 4 + r] = a[r][c + 4];
    return true;
}

} // namespace

void sketch_gluLookAt(const t_sketch_gl& gl, double ex, double ey, double ez, double cx, double cy, double cz, double ux,
                      double uy, double uz)
{
    double f[3] = {cx - ex, cy - ey, cz - ez};
    double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (fl > 0)
        for (double& v : f) v /= fl;
    double s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (sl > 0)
        for (double& v : s) v /= sl;
    // s and f are perpendicular unit vectors, so u needs no scaling of its own. With an up vector
    // parallel to the view direction, s and u are both zero.
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const double m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    // The rotation goes in before the translation, so points are first moved by minus the eye
    // position and then turned into the camera's axes.
    gl.glMultMatrixd(m);
    gl.glTranslated(-ex, -ey, -ez);
}

void sketch_gluPerspective(const t_sketch_gl& gl, double fovy, double aspect, double znear, double zfar)
{
    // Half the opening angle in radians: a fovy of 90 gives pi / 4, whose cotangent is 1.
    const double rad = fovy * M_PI / 360.0;
    const double dz = zfar - znear, sine = std::sin(rad);
    // Each of these would be a divisor below; the current matrix stays as it was.
    if (dz == 0 || sine == 0 || aspect == 0)
        return;
    const double cot = std::cos(rad) / sine;
    const double m[16] = {cot / aspect, 0, 0, 0, 0, cot, 0, 0, 0, 0, -(zfar + znear) / dz, -1, 0, 0, -2 * znear * zfar / dz, 0};
    gl.glMultMatrixd(m);
}

void sketch_gluOrtho2D(const t_sketch_gl& gl, double left, double right, double bottom, double top)
{
    gl.glOrtho(left, right, bottom, top, -1, 1);
}

bool sketch_gluProject(double ox, double oy, double oz, const double model[16], const double proj[16], const int view[4],
                       double* wx, double* wy, double* wz)
{
    const double in[4] = {ox, oy, oz, 1};
    double eye[4], clip[4];
    transform(model, in, eye);
    transform(proj, eye, clip);
    if (clip[3] == 0)
        return false;
    // Perspective division, then -1..1 becomes 0..1: a value of 0.5 becomes 0.75, which is x = 480
    // in a 640 wide view starting at 0.
    for (int i = 0; i < 3; i++)
        clip[i] = clip[i] / clip[3] * 0.5 + 0.5;
    *wx = view[0] + clip[0] * view[2];
    *wy = view[1] + clip[1] * view[3];
    *wz = clip[2];
    return true;
}

bool sketch_gluUnProject(double wx, double wy, double wz, const double model[16], const double proj[16], const int view[4],
                         double* ox, double* oy, double* oz)
{
    double both[16], inv[16];
    multiply(proj, model, both);
    if (!invert(both, inv) || view[2] == 0 || view[3] == 0)
        return false;
    // Undoes the viewport step of sketch_gluProject, taking window positions back to -1..1 before
    // the inverse matrix is applied.
    const double in[4] = {(wx - view[0]) / view[2] * 2 - 1, (wy - view[1]) / view[3] * 2 - 1, wz * 2 - 1, 1};
    double out[4];
    transform(inv, in, out);
    if (out[3] == 0)
        return false;
    *ox = out[0] / out[3];
    *oy = out[1] / out[3];
    *oz = out[2] / out[3];
    return true;
}
