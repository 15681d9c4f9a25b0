/*
 * Does the small matrix arithmetic behind the colour conversion set-up. The signed cofactors from
 * A feed both Determinant and Invert, which divides their transpose by the determinant. Products
 * and inverses are built in a local and copied over the object last, which is what lets an operand
 * be the object itself.
 */
#include "media/video/matrix3x3.h"

#include <utility>

namespace math {

void Matrix3x3::Clear() {
  for (double& e : m) e = 0;
}

void Matrix3x3::SetToI() {
  Clear();
  m[0] = m[4] = m[8] = 1;
}

void Matrix3x3::Multiply(const Matrix3x3& a, const Matrix3x3& b) {
  Matrix3x3 product;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      product(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
  *this = product;
}

// A already carries the alternating sign, so the terms are simply added.
double Matrix3x3::Determinant() const { return m[0] * A(0, 0) + m[1] * A(0, 1) + m[2] * A(0, 2); }

double Matrix3x3::A(unsigned row, unsigned col) const {
  if (row > 2 || col > 2) return 0;
  // The rows and columns left, in order.
  const unsigned r0 = row == 0 ? 1 : 0, r1 = row == 2 ? 1 : 2;
  const unsigned c0 = col == 0 ? 1 : 0, c1 = col == 2 ? 1 : 2;
  // For row 1 the rows left are 0 and 2, and likewise for the columns.
  const double minor = (*this)(r0, c0) * (*this)(r1, c1) - (*this)(r0, c1) * (*this)(r1, c0);
  return (row + col) % 2 == 0 ? minor : -minor;
}

bool Matrix3x3::Invert(const Matrix3x3& other) {
  const double det = other.Determinant();
  // Only an exact 0 is refused; a merely tiny determinant passes and can yield very large
  // elements.
  if (det == 0) return false;
  Matrix3x3 inverse;
  // The swapped indices in A(c, r) do the transposing; A(r, c) would give the transpose of the
  // inverse.
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c) inverse(r, c) = other.A(c, r) / det;
  *this = inverse;
  return true;
}

void Matrix3x3::Scale(double s) {
  for (double& e : m) e *= s;
}

void Matrix3x3::Transpose() {
  std::swap(m[1], m[3]);
  std::swap(m[2], m[6]);
  std::swap(m[5], m[7]);
}

void Matrix3x3::ScaleRow(unsigned row, double s) {
  if (row > 2) return;
  for (unsigned c = 0; c < 3; ++c) (*this)(row, c) *= s;
}

void Matrix3x3::ScaleCol(unsigned col, double s) {
  if (col > 2) return;
  for (unsigned r = 0; r < 3; ++r) (*this)(r, col) *= s;
}

void Column3::Clear() { v[0] = v[1] = v[2] = 0; }

void Column3::Multiply(const Matrix3x3& m, const Column3& column) {
  Column3 product;
  for (unsigned r = 0; r < 3; ++r)
    product.v[r] = m(r, 0) * column.v[0] + m(r, 1) * column.v[1] + m(r, 2) * column.v[2];
  *this = product;
}

void Column3::Scale(double s) {
  for (double& e : v) e *= s;
}

}  // namespace math
