#pragma once
// The 3 × 3 matrices and columns of doubles the colour-space converters are
// set up with: products, determinant, cofactors, inversion by the adjugate
// and scaling of rows and columns. Elements are row-major: (r, c) lies at
// 3r + c. A product or inverse may be written into one of its operands.
// Thread contract: any thread (plain values); realtime-safe: no lock, no
// allocation, no system call.

namespace math {

struct Matrix3x3 {
  double m[9] = {};

  double& operator()(unsigned row, unsigned col) { return m[3 * row + col]; }
  double operator()(unsigned row, unsigned col) const { return m[3 * row + col]; }

  void Clear();
  void SetToI();
  // this = a × b.
  void Multiply(const Matrix3x3& a, const Matrix3x3& b);
  // By expansion along row 0.
  double Determinant() const;
  // The cofactor of (row, col); 0 when row or col is above 2.
  double A(unsigned row, unsigned col) const;
  // this = the inverse of m (adjugate / determinant); false and no change
  // when the determinant is exactly 0.
  bool Invert(const Matrix3x3& other);
  void Scale(double s);
  void Transpose();
  // An index above 2 changes nothing.
  void ScaleRow(unsigned row, double s);
  void ScaleCol(unsigned col, double s);
};

struct Column3 {
  double v[3] = {};

  void Clear();
  // this = m × column.
  void Multiply(const Matrix3x3& m, const Column3& column);
  void Scale(double s);
};

}  // namespace math
