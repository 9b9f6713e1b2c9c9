// Test support: triggers that make the backend's database refuse chosen
// writes, so that tests can fail a statement in the middle of an operation.
// Only SQL text; the caller runs it on a connection of its choice.
#pragma once

#include <string>
#include <vector>

namespace lyx::test {

struct Refusal {
  std::string name;     // trigger name, unique in the database
  std::string table;
  std::string events;   // "INSERT", "UPDATE", "DELETE" or "INSERT OR UPDATE"
  std::string when;     // condition on NEW (OLD for a delete); "" refuses every row
  std::string message;  // the error text the server raises
};

// The statements that create the refusal on the current backend, and
// those that remove it again.
std::vector<std::string> CreateRefusalSql(const Refusal& r);
std::vector<std::string> DropRefusalSql(const Refusal& r);

}  // namespace lyx::test
