// The network's matrix, sparse: its pattern fixed once (the elements' stamps
// and the entries the modules declare at call type 2), its values rewritten
// each iteration, and its factors kept until a value changes.
//
// Each factorisation first equilibrates the matrix, every row and then every
// column scaled to a largest entry of 1, so that whether a pivot is zero is
// judged against the matrix's own scale: an inertia of 1e-9 kg·m² beside one
// of 1e9 is as solvable as two of 1. A pivot that is zero, or smaller than
// kSingularPivot against the largest, makes the matrix singular, and the
// unknown at fault is found from a null vector of the scaled matrix.
#pragma once

#include <Eigen/SparseCore>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace rg::host {

class NetworkMatrix {
 public:
  NetworkMatrix();
  ~NetworkMatrix();
  NetworkMatrix(const NetworkMatrix&) = delete;
  NetworkMatrix& operator=(const NetworkMatrix&) = delete;

  // `entries` lists every (row, column) that may hold a value; repeats are
  // one entry. Analyses the pattern for the factorisation once.
  void SetPattern(std::size_t unknowns, const std::vector<std::pair<int, int>>& entries);

  // The index in values() of entry (row, column), which must be in the pattern.
  std::size_t Slot(int row, int column) const;

  std::vector<double>& values() { return values_; }
  std::size_t nonZeros() const { return values_.size(); }
  std::size_t unknowns() const { return unknowns_; }

  // Factorises the current values unless they are the ones factorised last.
  // False when the matrix is singular; `suspect` is then the unknown that
  // weighs most in a null vector (the first of several that weigh alike).
  bool Factorise(std::size_t& suspect);

  // x = A⁻¹·b with the factors of the last successful Factorise.
  void Solve(const Eigen::VectorXd& b, Eigen::VectorXd& x);

  long long factorisations() const { return factorisations_; }

 private:
  struct Factors;

  std::size_t unknowns_ = 0;
  Eigen::SparseMatrix<double> matrix_;  // column-major; its values mirror values_
  std::vector<double> values_;
  std::vector<double> factored_;  // the values of the factors held
  Eigen::VectorXd rowScale_;
  Eigen::VectorXd columnScale_;
  Eigen::VectorXd scaled_;  // scratch for Solve
  std::unique_ptr<Factors> factors_;
  long long factorisations_ = 0;
};

}  // namespace rg::host
