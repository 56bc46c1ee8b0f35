// Point functions on the float points.
#include <kiv/geometry.h>

#include <cmath>

// Small vector arithmetic on two- and three-component float points, with results returned by
// value. Lengths and distances are built up in layers: a distance is the norm of a difference, and
// a norm is the root of a squared sum. The rotations by an angle compute the cosine and sine and
// pass them to the overloads that take the pair, so a caller turning many points by one angle can
// compute them once.
typedef Tmpl2DPoint<float> P2;
typedef Tmpl3DPoint<float> P3;

float dot(const P2& a, const P2& b) { return a.x * b.x + a.y * b.y; }
float dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float sq_sum(const P2& a) { return a.x * a.x + a.y * a.y; }
float sq_sum(const P3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
float norm(const P2& a) { return std::sqrt(sq_sum(a)); }
float norm(const P3& a) { return std::sqrt(sq_sum(a)); }

float dist(const P2& a, const P2& b) {
    const P2 d = {a.x - b.x, a.y - b.y};
    return norm(d);
}

float dist(const P3& a, const P3& b) {
    const P3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return norm(d);
}

P2 abs(const P2& a) { return {std::fabs(a.x), std::fabs(a.y)}; }
P3 abs(const P3& a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }
P2 sqrt(const P2& a) { return {std::sqrt(a.x), std::sqrt(a.y)}; }
P3 sqrt(const P3& a) { return {std::sqrt(a.x), std::sqrt(a.y), std::sqrt(a.z)}; }

namespace {
// The power is computed in double and rounded to float once, at the end.
float Power(float x, float e) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(e)));
}
}  // namespace

P2 pow(const P2& a, float e) { return {Power(a.x, e), Power(a.y, e)}; }
P3 pow(const P3& a, float e) { return {Power(a.x, e), Power(a.y, e), Power(a.z, e)}; }

P3 cross(const P3& a, const P3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// With c = 0 and s = 1 the point (1, 0) goes to (0, 1). The pair must have c*c + s*s = 1 to
// preserve lengths.
P2 rotate(const P2& p, float c, float s) { return {c * p.x - s * p.y, s * p.x + c * p.y}; }

P2 rotate(const P2& p, float angle) {
    return rotate(p, static_cast<float>(std::cos(static_cast<double>(angle))),
                  static_cast<float>(std::sin(static_cast<double>(angle))));
}

// Rotates the offset from the centre and adds the centre back, so the centre itself stays fixed.
P2 rotate(const P2& p, const P2& centre, float c, float s) {
    const float dx = p.x - centre.x;
    const float dy = p.y - centre.y;
    return {centre.x + (c * dx - s * dy), centre.y + (s * dx + c * dy)};
}

P2 rotate(const P2& p, const P2& centre, float angle) {
    return rotate(p, centre, static_cast<float>(std::cos(static_cast<double>(angle))),
                  static_cast<float>(std::sin(static_cast<double>(angle))));
}
