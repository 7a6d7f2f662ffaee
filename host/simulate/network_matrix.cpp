#include "network_matrix.h"

#include <Eigen/Dense>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rg::host {
namespace {

// After equilibration the entries are at most 1; a pivot this much smaller
// than the largest is a cancellation's rounding, not a value.
constexpr double kSingularPivot = 1e-13;

// Above this many unknowns the null vector of a singular matrix is not
// sought densely; the column at which the factorisation stopped is named.
constexpr std::size_t kDenseDiagnosisLimit = 2000;

// The columns are ordered by approximate minimum degree on the pattern of
// A + Aᵀ. A network's pattern is symmetric but for what a module declares,
// and its pivots lie on the diagonal, so the fill is that of a symmetric
// factorisation: on a 316 × 316 mesh 40 % less than COLAMD's, which
// bounds the fill of any row pivoting. AMDOrdering gives the elimination
// order (position to column); SparseLU takes the column's position.
struct SymmetricMinimumDegree {
  using PermutationType = Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int>;
  template <typename MatrixType>
  void operator()(const MatrixType& matrix, PermutationType& permutation) const {
    Eigen::AMDOrdering<int>()(matrix, permutation);
    permutation = permutation.inverse();
  }
};

using Lu = Eigen::SparseLU<Eigen::SparseMatrix<double>, SymmetricMinimumDegree>;

// Columns factorised together. Each factorisation's work arrays hold this
// many columns of every unknown, 24 bytes per unknown and column (about
// 40 MB at the library's 16 for 100,000 unknowns); a network's columns are
// sparse enough that wider panels gain little.
constexpr Eigen::Index kPanelColumns = 4;

// SparseLU keeps the diagonal of U in its supernodes; the pivots are read
// from there, as its determinant is.
class PivotedLu : public Lu {
 public:
  PivotedLu() { this->m_perfv.panel_size = kPanelColumns; }
  // The smallest and largest pivot magnitudes.
  std::pair<double, double> PivotRange() {
    double smallest = INFINITY;
    double largest = 0.0;
    for (Eigen::Index j = 0; j < this->cols(); ++j) {
      double pivot = 0.0;
      for (SCMatrix::InnerIterator it(this->m_Lstore, j); it; ++it) {
        if (it.index() == j) {
          pivot = std::abs(it.value());
          break;
        }
      }
      smallest = std::min(smallest, pivot);
      largest = std::max(largest, pivot);
    }
    return {smallest, largest};
  }
  // The unknown whose column the factorisation stopped at ("... AT k").
  std::size_t FailedColumn() {
    const std::string& message = this->m_lastError;
    const std::size_t digits = message.find_last_not_of("0123456789");
    if (digits == std::string::npos || digits + 1 >= message.size()) return 0;
    const long permuted = std::stol(message.substr(digits + 1)) - 1;
    // The factorised matrix's column perm_c(i) is the network's column i.
    const auto& indices = this->m_perm_c.indices();
    for (Eigen::Index i = 0; i < indices.size(); ++i) {
      if (indices(i) == permuted) return static_cast<std::size_t>(i);
    }
    return 0;
  }
};

}  // namespace

struct NetworkMatrix::Factors {
  PivotedLu lu;
};

NetworkMatrix::NetworkMatrix() : factors_(std::make_unique<Factors>()) {}
NetworkMatrix::~NetworkMatrix() = default;

void NetworkMatrix::SetPattern(std::size_t unknowns, const std::vector<std::pair<int, int>>& entries) {
  unknowns_ = unknowns;
  const auto n = static_cast<Eigen::Index>(unknowns);
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(entries.size() + unknowns);
  for (const auto& [row, column] : entries) triplets.emplace_back(row, column, 0.0);
  matrix_.resize(n, n);
  matrix_.setFromTriplets(triplets.begin(), triplets.end());
  matrix_.makeCompressed();
  values_.assign(static_cast<std::size_t>(matrix_.nonZeros()), 0.0);
  factored_.clear();
  factors_->lu.analyzePattern(matrix_);
  rowScale_.setOnes(n);
  columnScale_.setOnes(n);
}

std::size_t NetworkMatrix::Slot(int row, int column) const {
  const int* begin = matrix_.innerIndexPtr() + matrix_.outerIndexPtr()[column];
  const int* end = matrix_.innerIndexPtr() + matrix_.outerIndexPtr()[column + 1];
  const int* found = std::lower_bound(begin, end, row);
  if (found == end || *found != row) throw std::logic_error("a matrix entry outside the network's pattern");
  return static_cast<std::size_t>(found - matrix_.innerIndexPtr());
}

bool NetworkMatrix::Factorise(std::size_t& suspect) {
  if (values_ == factored_) return true;
  const auto n = static_cast<Eigen::Index>(unknowns_);
  double* scaled = matrix_.valuePtr();
  const int* outer = matrix_.outerIndexPtr();
  const int* inner = matrix_.innerIndexPtr();
  // Rows first, then columns of the row-scaled matrix.
  rowScale_.setZero(n);
  for (Eigen::Index j = 0; j < n; ++j) {
    for (int k = outer[j]; k < outer[j + 1]; ++k) {
      rowScale_(inner[k]) = std::max(rowScale_(inner[k]), std::abs(values_[static_cast<std::size_t>(k)]));
    }
  }
  for (Eigen::Index i = 0; i < n; ++i) rowScale_(i) = rowScale_(i) > 0.0 ? 1.0 / rowScale_(i) : 1.0;
  for (Eigen::Index j = 0; j < n; ++j) {
    double largest = 0.0;
    for (int k = outer[j]; k < outer[j + 1]; ++k) {
      largest = std::max(largest, std::abs(values_[static_cast<std::size_t>(k)] * rowScale_(inner[k])));
    }
    columnScale_(j) = largest > 0.0 ? 1.0 / largest : 1.0;
    for (int k = outer[j]; k < outer[j + 1]; ++k) {
      scaled[k] = values_[static_cast<std::size_t>(k)] * rowScale_(inner[k]) * columnScale_(j);
    }
  }

  ++factorisations_;
  factored_.clear();
  PivotedLu& lu = factors_->lu;
  lu.factorize(matrix_);
  bool singular = lu.info() != Eigen::Success;
  if (!singular) {
    const auto [smallest, largest] = lu.PivotRange();
    singular = !(smallest > kSingularPivot * largest);
  }
  if (!singular) {
    factored_ = values_;
    return true;
  }
  suspect = lu.info() != Eigen::Success ? lu.FailedColumn() : 0;
  if (unknowns_ <= kDenseDiagnosisLimit) {
    const Eigen::MatrixXd dense(matrix_);
    const Eigen::FullPivLU<Eigen::MatrixXd> full(dense);
    const Eigen::MatrixXd kernel = full.kernel();
    if (full.rank() < n && kernel.cols() > 0) {
      const Eigen::VectorXd weights = kernel.col(0).cwiseAbs();
      const double heaviest = weights.maxCoeff();
      Eigen::Index worst = 0;
      while (weights(worst) < heaviest * (1.0 - 1e-6)) ++worst;
      suspect = static_cast<std::size_t>(worst);
    }
  }
  return false;
}

void NetworkMatrix::Solve(const Eigen::VectorXd& b, Eigen::VectorXd& x) {
  scaled_ = b.cwiseProduct(rowScale_);
  x = factors_->lu.solve(scaled_);
  x.array() *= columnScale_.array();
}

}  // namespace rg::host
