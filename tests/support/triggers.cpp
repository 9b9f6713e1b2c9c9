/*
 * Turns a Refusal into the SQL text of triggers that raise an error before a matching row is
 * written. The current backend decides the form: PostgreSQL gets a function and one trigger for
 * all events, the other two get one trigger per event. CreateRefusalSql and DropRefusalSql derive
 * trigger names in the same way, so both must be given the same Refusal on the same backend.
 */
#include "tests/support/triggers.h"

#include "tests/support/test_db.h"

namespace lyx::test {
namespace {

// One event per trigger on SQLite and MariaDB.
std::vector<std::string> Events(const Refusal& r) {
  // Compared as exact text: "INSERT OR UPDATE" is split, and other values pass through as a single
  // event.
  if (r.events == "INSERT OR UPDATE") return {"INSERT", "UPDATE"};
  return {r.events};
}

std::string TriggerName(const Refusal& r, const std::string& event, size_t count) {
  // For lyx_x with two events the names are lyx_x_INSERT and lyx_x_UPDATE; with one event the name
  // stays lyx_x.
  return count == 1 ? r.name : r.name + "_" + event;
}

// The function comes first because the trigger refers to it. The message goes unescaped into a
// quoted format string, so it must hold no single quote and no percent sign.
std::vector<std::string> PostgresSql(const Refusal& r) {
  const std::string function = r.name + "_fn";
  return {"CREATE OR REPLACE FUNCTION " + function +
              "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '" + r.message +
              "'; END $$",
          "CREATE TRIGGER " + r.name + " BEFORE " + r.events + " ON " + r.table +
              " FOR EACH ROW " + (r.when.empty() ? "" : "WHEN (" + r.when + ") ") +
              "EXECUTE FUNCTION " + function + "()"};
}

std::string SqliteTrigger(const Refusal& r, const std::string& name, const std::string& event) {
  // RAISE(ABORT) undoes the refused statement but leaves the surrounding transaction open, so the
  // caller still decides about earlier writes.
  return "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + r.table +
         (r.when.empty() ? "" : " WHEN " + r.when) + " BEGIN SELECT RAISE(ABORT, '" + r.message +
         "'); END";
}

std::string MariaDbTrigger(const Refusal& r, const std::string& name, const std::string& event) {
  const std::string signal = "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '" + r.message + "'";
  // MariaDB triggers have no WHEN clause, so the condition moves into an IF inside the body.
  return "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + r.table + " FOR EACH ROW " +
         (r.when.empty() ? signal : "BEGIN IF " + r.when + " THEN " + signal + "; END IF; END");
}

}  // namespace

std::vector<std::string> CreateRefusalSql(const Refusal& r) {
  if (IsPostgres()) return PostgresSql(r);
  const std::vector<std::string> events = Events(r);
  std::vector<std::string> sql;
  for (const std::string& e : events) {
    const std::string name = TriggerName(r, e, events.size());
    sql.push_back(IsMariaDb() ? MariaDbTrigger(r, name, e) : SqliteTrigger(r, name, e));
  }
  return sql;
}

std::vector<std::string> DropRefusalSql(const Refusal& r) {
  // Only the trigger goes. The function stays without effect, and CREATE OR REPLACE overwrites it
  // the next time.
  if (IsPostgres()) return {"DROP TRIGGER " + r.name + " ON " + r.table};
  const std::vector<std::string> events = Events(r);
  std::vector<std::string> sql;
  for (const std::string& e : events) sql.push_back("DROP TRIGGER " + TriggerName(r, e, events.size()));
  return sql;
}

}  // namespace lyx::test
