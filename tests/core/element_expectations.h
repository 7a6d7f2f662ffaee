// What the core tests expect of the element a module carries, written out by
// hand for each element rather than taken from its description, so that a
// fault in the description or in the frame shows as a difference. Each core
// test program links one module and the one ExpectedElement() that goes with
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rg::test {

struct ExpectedDeclaration {
  std::string name;
  std::int32_t kind;  // 1 terminal, 3 output quantity
  std::string description;
  std::optional<std::string> nature;  // none: the entry leaves the nature field alone
};

struct ExpectedEntry {
  std::int32_t firstIndex;
  std::int32_t secondIndex;
  double value;
};

struct ElementExpectations {
  std::size_t instanceBlockSize;
  std::size_t nameOffset;
  std::size_t firstEntryOffset;
  std::size_t entryCountOffset;
  std::size_t totalIndexCountOffset;
  std::size_t stateOffset;  // bytes that call type 1 clears
  std::size_t stateSize;
  std::uint16_t headerCountA;
  std::uint16_t headerCountB;
  std::vector<ExpectedDeclaration> declarations;
  std::vector<ExpectedEntry> pattern;
  // Per output index from 1: the InstanceBlock offset of the f64 it reports,
  // or none for an index that reports 0.0.
  std::vector<std::optional<std::size_t>> outputs;
};

const ElementExpectations& ExpectedElement();

}  // namespace rg::test
