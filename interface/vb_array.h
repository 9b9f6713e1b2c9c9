// The array type of the component's records: explicit lower and upper
// bounds, as the records cross the boundary indexed 1 to n (or 0 to 0 with
// one blank element). Indexing outside the bounds throws std::out_of_range.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace lyx {

template <class T>
class Array {
 public:
  // No elements: LBound 0, UBound -1.
  Array() = default;
  Array(long lbound, long ubound) { ReDim(lbound, ubound); }

  // Re-dimensions to lbound..ubound with blank elements (ubound may be
  // lbound - 1 for no elements).
  void ReDim(long lbound, long ubound) {
    if (ubound < lbound - 1) throw std::out_of_range("Array bounds are invalid");
    lbound_ = lbound;
    items_.assign(static_cast<size_t>(ubound - lbound + 1), T{});
  }
  // Keeps the elements that stay within the new upper bound.
  void ReDimPreserve(long ubound) {
    if (ubound < lbound_ - 1) throw std::out_of_range("Array bounds are invalid");
    items_.resize(static_cast<size_t>(ubound - lbound_ + 1));
  }

  long LBound() const { return lbound_; }
  long UBound() const { return lbound_ + static_cast<long>(items_.size()) - 1; }
  long Count() const { return static_cast<long>(items_.size()); }
  bool Contains(long i) const { return i >= LBound() && i <= UBound(); }

  T& operator()(long i) { return items_[Offset(i)]; }
  const T& operator()(long i) const { return items_[Offset(i)]; }
  T& operator[](long i) { return items_[Offset(i)]; }
  const T& operator[](long i) const { return items_[Offset(i)]; }

  // Appends one element after the upper bound.
  void Append(T value) { items_.push_back(std::move(value)); }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  size_t Offset(long i) const {
    if (!Contains(i))
      throw std::out_of_range("Array index " + std::to_string(i) + " is outside " +
                              std::to_string(LBound()) + " to " + std::to_string(UBound()));
    return static_cast<size_t>(i - lbound_);
  }

  long lbound_ = 0;
  std::vector<T> items_;
};

// The array form handed back to a client: 1..n, or 0..0 with one blank
// element when there is nothing to hand back.
template <class T>
Array<T> ClientArray(std::vector<T> items) {
  Array<T> a;
  if (items.empty()) {
    a.ReDim(0, 0);
    return a;
  }
  a.ReDim(1, static_cast<long>(items.size()));
  for (long i = 1; i <= a.UBound(); ++i) a(i) = std::move(items[static_cast<size_t>(i - 1)]);
  return a;
}

}  // namespace lyx
